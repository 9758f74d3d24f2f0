/* Test fixture maker: clears the flags (read, write, execute) of the loadable segment that holds a
   library's DllName, in place. Fails when the segment also holds the dynamic symbols or the dynamic
   section, so that the fixture never silently becomes another case. */
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int FindName(Elf *elf, GElf_Addr *address, GElf_Addr *symbols) {
    Elf_Scn *section = NULL;
    while ((section = elf_nextscn(elf, section)) != NULL) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNSYM) continue;
        *symbols = header.sh_addr;
        Elf_Data *data = elf_getdata(section, NULL);
        for (size_t i = 0; data && i < data->d_size / header.sh_entsize; ++i) {
            GElf_Sym symbol;
            const char *name;
            if (!gelf_getsym(data, (int)i, &symbol)) break;
            name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name && strcmp(name, "DllName") == 0) {
                *address = symbol.st_value;
                return 1;
            }
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    int fd;
    Elf *elf;
    GElf_Ehdr ehdr;
    GElf_Addr address = 0, symbols = 0, dynamic = 0;
    size_t count = 0, i;
    int target = -1;
    if (argc != 2 || elf_version(EV_CURRENT) == EV_NONE) return 2;
    fd = open(argv[1], O_RDWR);
    if (fd < 0) return 2;
    elf = elf_begin(fd, ELF_C_READ, NULL);
    if (!elf || !gelf_getehdr(elf, &ehdr) || !FindName(elf, &address, &symbols) ||
        elf_getphdrnum(elf, &count))
        return 3;
    for (i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (!gelf_getphdr(elf, (int)i, &segment)) return 3;
        if (segment.p_type == PT_DYNAMIC) dynamic = segment.p_vaddr;
    }
    for (i = 0; i < count; ++i) {
        GElf_Phdr segment;
        gelf_getphdr(elf, (int)i, &segment);
        if (segment.p_type != PT_LOAD || address < segment.p_vaddr ||
            address >= segment.p_vaddr + segment.p_filesz)
            continue;
        if ((symbols >= segment.p_vaddr && symbols < segment.p_vaddr + segment.p_memsz) ||
            (dynamic >= segment.p_vaddr && dynamic < segment.p_vaddr + segment.p_memsz)) {
            fprintf(stderr, "make_unreadable: DllName shares its segment with the dynamic data\n");
            return 4;
        }
        target = (int)i;
    }
    if (target < 0) return 5;
    {
        /* p_flags sits at a different place in the 32- and 64-bit program headers. */
        const off_t at = (off_t)ehdr.e_phoff + (off_t)target * ehdr.e_phentsize +
                         (gelf_getclass(elf) == ELFCLASS64 ? offsetof(Elf64_Phdr, p_flags)
                                                           : offsetof(Elf32_Phdr, p_flags));
        const unsigned int none = 0;
        elf_end(elf);
        if (pwrite(fd, &none, sizeof none, at) != (ssize_t)sizeof none) return 6;
    }
    return close(fd) == 0 ? 0 : 6;
}
