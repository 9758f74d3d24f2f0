// libFuzzer target for the search of a Carminat card image: any image bytes, searched as a file.
#include "fuzz/fuzz_files.h"
#include "includes/include_carminat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ResetCarminat();
    RegisterPattern(reinterpret_cast<const uint8_t *>(kCarminatMarker));
    const int found = FindPattern(data, static_cast<int64_t>(size));
    if (found != -1 && found != 0) std::abort();
    if (Carminat().searchPosition < 0 || Carminat().searchPosition > static_cast<int64_t>(size)) std::abort();

    ResetCarminat();
    const std::string image = fuzz::WriteInput("card.img", data, size);
    CarminatIdentity identity;
    const CarminatResult result = ReadCarminatIdentity(image, identity);
    if (result == CarminatResult::Inaccessible) std::abort(); // the file is there and readable
    // The streamed search must agree with a plain search from offset 10 of the whole image.
    const bool marked = size >= 2 * kPatternLength &&
                        memmem(data + kPatternLength, size - kPatternLength, kCarminatMarker, kPatternLength);
    if ((result == CarminatResult::Found) != marked) std::abort();
    return 0;
}
