// Community services: the tagged-line readers of the site's files, SiteData, login answers and ranks.
#include "includes/include_connect.h"

#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

// The one SiteData handed out by Site(); the parse functions take a SiteData reference, so they
// work on this object or on any other.
SiteData siteData;

// A number field of a site record, held within the 32 bits of the record's fields.
int32_t Field32(const std::string &text) {
    // NumberValue's result is clamped into the 32-bit range rather than cast, so a field of
    // 3000000000 gives INT32_MAX instead of a wrapped negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(NumberValue(text), INT32_MIN, INT32_MAX));
}

// Length in bytes of the UTF-8 character that starts at text[pos].
size_t CharLength(const std::string &text, size_t pos) {
    // Needs pos < text.size(). A continuation or ASCII byte counts as one, so a walk always
    // advances. The result is cut to what remains, so a lone 0xC3 at the end gives 1 and never
    // runs past the text.
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = 1;
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    return std::min(length, text.size() - pos);
}

// Length of the well-formed UTF-8 sequence at text[pos] (no overlong forms, no surrogates, nothing
// above U+10FFFF, not cut by the end of the text); 0 when there is none.
size_t WellFormedUtf8Length(const std::string &text, size_t pos) {
    const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // Narrowing the second byte's range rejects overlong forms (E0 needs A0 or more, F0 needs 90
    // or more), surrogates (ED stops at 9F) and code points above U+10FFFF (F4 stops at 8F). C0,
    // C1, F5 to FF and stray continuation bytes fall to the final else.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before any following byte is read, so a sequence cut by the end of the
    // text gives 0 without reading past it.
    if (pos + length > text.size()) return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(pos + k) & 0xC0) != 0x80) return 0;
    return length;
}

// Byte offset of the character numbered index (0-based), or text.size() when there are fewer.
size_t CharOffset(const std::string &text, size_t index) {
    // Counts characters with CharLength, so malformed bytes still move one byte each and the loop
    // ends at the text's end.
    size_t pos = 0;
    for (size_t i = 0; i < index && pos < text.size(); ++i)
        pos += CharLength(text, pos);
    return pos;
}

// The slot of a PackInfo named by a tag such as [UZ2]; nullptr for other tags.
std::string *VariantSlot(PackInfo &info, const std::string &tag, bool withExtra) {
    // Accepts only five-byte tags with a digit 1 to 3. R selects the link, Z the archive, and S
    // the extra slot only when withExtra is set. So "[US2]" is ignored in a pack description but
    // kept in the zone file.
    if (tag.size() != 5 || tag[0] != '[' || tag[1] != 'U' || tag[4] != ']' || tag[3] < '1' || tag[3] > '3')
        return nullptr;
    PackVariant &variant = info.Variant(tag[3] - '0');
    if (tag[2] == 'R') return &variant.link;
    if (tag[2] == 'Z') return &variant.archive;
    if (tag[2] == 'S' && withExtra) return &variant.extra;
    return nullptr;
}

// [DAT] [NUM] [COM] and the variant slots, shared by the zone file and the POI pack descriptions.
void ReadPackLines(PackInfo &info, const std::string &body, bool withExtra) {
    // A repeated tag overwrites the earlier value. Only variant slots go through Unscramble; date,
    // count and comment are stored as read.
    for (const SiteLine &line : ReadSiteLines(body)) {
        if (line.tag == "[DAT]")
            info.date = line.value;
        else if (line.tag == "[NUM]")
            info.count = line.value;
        else if (line.tag == "[COM]")
            info.comment = line.value;
        else if (std::string *slot = VariantSlot(info, line.tag, withExtra))
            *slot = Unscramble(line.value);
    }
}

} // namespace

SiteData &Site() {
    return siteData;
}

// --- line syntax --------------------------------------------------------------------------------

std::vector<SiteLine> ReadSiteLines(const std::string &body) {
    // Only lines ended by LF are read, so text after the last LF is dropped. The tag is the first
    // five UTF-8 characters, and the one character after it is skipped as a separator. For
    // example, "[GPS] a;b\r\n" gives tag "[GPS]" and value "a;b". A shorter line becomes a tag
    // with an empty value.
    std::vector<SiteLine> lines;
    size_t start = 0;
    for (size_t lf = body.find('\n'); lf != std::string::npos; lf = body.find('\n', start)) {
        std::string line = body.substr(start, lf - start);
        start = lf + 1;
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        SiteLine parsed;
        const size_t tagEnd = CharOffset(line, 5);
        parsed.tag = line.substr(0, tagEnd);
        // The separator is skipped by its full character length, so a multi-byte separator leaves
        // no stray bytes in the value.
        if (tagEnd < line.size()) parsed.value = line.substr(tagEnd + CharLength(line, tagEnd));
        lines.push_back(std::move(parsed));
    }
    return lines;
}

std::vector<std::string> SplitRecord(const std::string &value, int fieldCount) {
    // Fields are 1-based, with fields[0] unused. Splitting stops at the first empty field: "a;;c"
    // with 3 fields gives "a", "", "". Text past the last requested field is dropped. A count of 0
    // or less gives a single empty element.
    std::vector<std::string> fields(static_cast<size_t>(std::max(fieldCount, 0)) + 1);
    size_t start = 0;
    for (int n = 1; n <= fieldCount; ++n) {
        const size_t end = value.find(';', start);
        fields[n] = value.substr(std::min(start, value.size()),
                                 end == std::string::npos ? std::string::npos : end - start);
        if (fields[n].empty()) break;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

std::string Unscramble(const std::string &value) {
    // An empty value is returned as is, without calling DecodeText.
    return value.empty() ? value : DecodeText(value);
}

std::string RewriteTopicLink(const std::string &link) {
    // Rewrites only when there is exactly one '#': "t=5#123" becomes "t=5#p123". A link with none
    // or several is returned unchanged.
    const size_t hash = link.find('#');
    if (hash == std::string::npos || link.find('#', hash + 1) != std::string::npos) return link;
    return link.substr(0, hash) + "#p" + link.substr(hash + 1);
}

// --- the files ----------------------------------------------------------------------------------

bool ParseSiteConfiguration(SiteData &site, const std::string &body) {
    // Each table is reset to a single placeholder so records stay 1-based. This happens before
    // parsing, so a body with no records leaves the tables empty rather than keeping the previous
    // ones.
    site.poiPacks.assign(1, {});
    site.gpsEntries.assign(1, {});
    site.serialModels.assign(1, {});
    site.icons.assign(1, {});
    site.voices.assign(1, {});
    site.links.assign(1, {});
    site.acceptedSites.assign(1, {});
    for (const SiteLine &line : ReadSiteLines(body)) {
        const std::string &tag = line.tag;
        if (tag == "[DAT]") {
            // Date and version are lowercased, so later comparisons ignore the case the site used.
            site.siteDate = AsciiLower(line.value);
        } else if (tag == "[VER]") {
            site.siteVersion = AsciiLower(line.value);
        } else if (tag == "[MCC]") {
            site.acceptedSites.push_back(line.value);
        } else if (tag == "[GPS]") {
            auto f = SplitRecord(line.value, 5);
            site.gpsEntries.push_back({f[1], f[2], Field32(f[3]), Field32(f[4]), Field32(f[5])});
        } else if (tag == "[SRL]") {
            auto f = SplitRecord(line.value, 6);
            site.serialModels.push_back({f[1], f[2], f[3], Field32(f[4]), Field32(f[5]), Field32(f[6])});
        } else if (tag == "[POI]") {
            auto f = SplitRecord(line.value, 6);
            site.poiPacks.push_back({f[1], f[2], f[3], f[4], f[5], f[6]});
        } else if (tag == "[ICO]") {
            auto f = SplitRecord(line.value, 5);
            site.icons.push_back({f[1], f[2], Field32(f[3]), f[4], f[5]});
        } else if (tag == "[VOX]") {
            auto f = SplitRecord(line.value, 5);
            site.voices.push_back({f[1], Field32(f[2]), f[3], f[4], f[5]});
        } else if (tag == "[URL]") {
            auto f = SplitRecord(line.value, 3);
            site.links.push_back({f[1], f[2], f[3]});
        }
    }
    return site.poiPackCount() > 0;
}

void RememberLatestZoneDate(SiteData &site) {
    site.latestZoneDate = CurrentZoneDate(site);
}

std::string CurrentZoneDate(const SiteData &site) {
    const ZonePackInfo &zone = site.zonePack;
    // Picks the later of the normal and VIP zone dates by day number; on a tie the normal date
    // wins.
    return DateToDayNumber(zone.date) >= DateToDayNumber(zone.vipDate) ? zone.date : zone.vipDate;
}

void ParseZoneFile(SiteData &site, const std::string &body) {
    // withExtra is set here, so the [US1] to [US3] lines fill the extra slots as well.
    ReadPackLines(site.zonePack, body, true);
}

void ParseVipZoneFile(SiteData &site, const std::string &body) {
    ZonePackInfo &zone = site.zonePack;
    // The VIP file uses [URL] and [ZIP] instead of the variant tags. Tags absent from the body
    // leave their fields as they were, since nothing is reset first.
    for (const SiteLine &line : ReadSiteLines(body)) {
        if (line.tag == "[DAT]")
            zone.vipDate = line.value;
        else if (line.tag == "[NUM]")
            zone.vipCount = line.value;
        else if (line.tag == "[COM]")
            zone.vipComment = line.value;
        else if (line.tag == "[URL]")
            zone.vipLink = Unscramble(line.value);
        else if (line.tag == "[ZIP]")
            zone.vipArchive = Unscramble(line.value);
    }
}

void ParsePackDescription(PackInfo &info, const std::string &body) {
    ReadPackLines(info, body, false);
}

void ParseForumStatus(SiteData &site, const std::string &body, bool watchTopics, bool watchMembers) {
    // Both counters and the index list are reset on every call, so they describe this answer only.
    site.newTopicCount = 0;
    site.newUserCount = 0;
    site.newUserIndexes.assign(1, 0);
    std::vector<ForumTopic> topics{{}};
    std::vector<OnlineUser> users{{}};
    for (const SiteLine &line : ReadSiteLines(body)) {
        if (line.tag == "[MSG]") {
            auto f = SplitRecord(line.value, 5);
            topics.push_back({f[1], f[2], RewriteTopicLink(f[3]), f[4], f[5]});
        } else if (line.tag == "[USR]") {
            auto f = SplitRecord(line.value, 3);
            users.push_back({f[1], f[2], Field32(f[3])});
        }
    }
    if (watchTopics) {
        // The first watched call only stores the list. Later calls count stored topics that are
        // still present, matched on author and title, and subtract them: with 10 topics now and 7
        // of the 8 old ones still there, newTopicCount is 3. The max keeps duplicates from driving
        // it below 0.
        if (site.topicsStored) {
            int32_t known = 0;
            for (size_t i = 1; i < site.topics.size(); ++i) {
                const ForumTopic &old = site.topics[i];
                known += std::any_of(topics.begin() + 1, topics.end(), [&](const ForumTopic &t) {
                    return t.author == old.author && t.title == old.title;
                });
            }
            site.newTopicCount = std::max<int32_t>(0, static_cast<int32_t>(topics.size()) - 1 - known);
        }
        site.topics = std::move(topics);
        site.topicsStored = true;
    }
    if (watchMembers) {
        if (site.usersStored && site.onlineUsers.size() >= users.size()) {
            // newUserIndexes receives the positions in the new list of names absent from the
            // stored list; its element 0 is the placeholder.
            for (size_t i = 1; i < users.size(); ++i) {
                const bool known = std::any_of(site.onlineUsers.begin() + 1, site.onlineUsers.end(),
                                               [&](const OnlineUser &u) { return u.name == users[i].name; });
                if (!known) {
                    site.newUserIndexes.push_back(static_cast<int32_t>(i));
                    ++site.newUserCount;
                }
            }
        }
        // The list is replaced only while watching, so a later watched call compares against the
        // list stored at the last watched call.
        site.onlineUsers = std::move(users);
        site.usersStored = true;
    }
}

void ParsePrivateMessages(SiteData &site, const std::string &body) {
    std::vector<PrivateMessage> messages{{}};
    for (const SiteLine &line : ReadSiteLines(body)) {
        if (line.tag == "[MPV]") {
            auto f = SplitRecord(line.value, 3);
            messages.push_back({f[1], f[2], f[3]});
        }
    }
    const auto count = static_cast<int32_t>(messages.size()) - 1;
    site.privateMessages = std::move(messages);
    // An announcement is made only when the count rises to 1 or more: stored 2 and new 3 announces
    // 3. A drop, say to 1, updates the count silently, so the next rise is announced again.
    if (count >= 1 && count > site.messageCount) {
        site.messageCount = count;
        site.messagesToAnnounce = count;
    } else if (count != site.messageCount) {
        site.messageCount = count;
    }
}

// --- login --------------------------------------------------------------------------------------

LoginAnswer ParseLoginAnswer(const std::string &text) {
    LoginAnswer answer;
    // Fields in order until an empty one or the sixth. A line end after the answer is not part of
    // the user id.
    std::string trimmed = text;
    // Both CR and LF are stripped, so the user id in the last field carries no line end.
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    auto f = SplitRecord(trimmed, 5);
    answer.status = f[1];
    // Any status other than "true" returns with every other field left at its default.
    if (answer.status != "true") return answer;
    answer.memberName = UrlDecode(f[2]);
    answer.memberTitle = UrlDecode(f[3]);
    answer.rankLevel = f[4];
    answer.userId = f[5];
    return answer;
}

std::string UrlEncode(const std::string &text) {
    static const char hex[] = "0123456789ABCDEF";
    // Characters the code page cannot hold come back as '?', which the site sees as "?" too.
    const std::string bytes = os::Utf8ToAnsi(text);
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string UrlDecode(const std::string &text) {
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            bytes += ' ';
        } else if (text[i] == '%') {
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            // A truncated or non-hex escape ends the text there: "ab%2" decodes to "ab", and
            // "ab%zz!" to "ab".
            if (high < 0 || low < 0) break; // a malformed escape ends the text
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    // Escapes carry code-page bytes; plain characters are already UTF-8 and stay as they are. Only a
    // complete, well-formed UTF-8 sequence is kept as such, so the result is always valid UTF-8.
    std::string out;
    // Second pass: the sequence C3 A9 stays as written, while a lone E9 is converted one byte at a
    // time through AnsiToUtf8.
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = WellFormedUtf8Length(bytes, i);
        if (length > 0) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += os::AnsiToUtf8(std::string(1, bytes[i]));
            ++i;
        }
    }
    return out;
}

std::string RankName(const std::string &rankLevel) {
    // Any text whose NumberValue is not 2, 4, 6 or 8 gives "Membre".
    switch (NumberValue(rankLevel)) {
    case 2:
        return "Membre VIP";
    case 4:
        return "Modérateur";
    case 6:
        return "Développeur";
    case 8:
        return "Administrateur";
    default:
        return "Membre";
    }
}

uint32_t RankColour(int32_t rankLevel) {
    // Uses the same levels as RankName; every other level shares the default value.
    switch (rankLevel) {
    case 2:
        return 0x00C8FF;
    case 4:
        return 0x00AA00;
    case 6:
        return 0xAA00FF;
    case 8:
        return 0x0000AA;
    default:
        return 0xFFFFFF;
    }
}

uint32_t RankColour(const std::string &rankLevel) {
    // The text goes through Field32, so an out-of-range number clamps rather than wraps before the
    // level is matched.
    return RankColour(Field32(rankLevel));
}

// --- identity service ---------------------------------------------------------------------------

int64_t ReferenceTimeFromAnswer(const std::string &body) {
    size_t start = 0;
    for (size_t lf = body.find('\n'); lf != std::string::npos; lf = body.find('\n', start)) {
        std::string line = body.substr(start, lf - start);
        start = lf + 1;
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        const size_t at = line.find("version=");
        // Takes the first LF-ended line that contains "version=" and does not start with "<?xml",
        // so the XML declaration's own version is skipped.
        if (at == std::string::npos || line.rfind("<?xml", 0) == 0) continue;
        size_t valueStart = at + 8;
        // One opening quote is skipped. strtoll stops at the closing quote, so <t version="42"/>
        // gives 42. No digits there, or no such line, gives 0.
        if (valueStart < line.size() && (line[valueStart] == '"' || line[valueStart] == '\'')) ++valueStart;
        const std::string digits = line.substr(valueStart);
        const char *begin = digits.c_str();
        char *end = nullptr;
        const long long value = std::strtoll(begin, &end, 10);
        return end == begin ? 0 : static_cast<int64_t>(value);
    }
    return 0;
}
