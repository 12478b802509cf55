#include "Platform/CModuleCodePages.h"

#include <link.h>
#include <unistd.h>

#include <cstdint>

namespace qel::platform {

namespace {

struct CSearch {
    uintptr_t inside = 0;  // an address in the object looked for
};

bool holds(const dl_phdr_info* info, uintptr_t address)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz)
            return true;
    }
    return false;
}

// Not checked by the sanitizers: a page may begin in the guard bytes AddressSanitizer keeps around a constant.
__attribute__((no_sanitize("address", "thread"))) int mapReadOnlySegments(dl_phdr_info* info, size_t, void* data)
{
    CSearch& search = *static_cast<CSearch*>(data);
    if (!holds(info, search.inside))
        return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t page = pageSize > 0 ? uintptr_t(pageSize) : 4096;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0 || segment.p_memsz == 0)
            continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t end = start + segment.p_memsz;
        for (uintptr_t at = start & ~(page - 1); at < end; at += page) {
            // The first page may begin before the segment (the loader maps whole pages): read inside it.
            const volatile uint8_t* byte = reinterpret_cast<const volatile uint8_t*>(at < start ? start : at);
            (void)*byte;
        }
    }
    return 1;
}

}  // namespace

void mapModuleCodePages() noexcept
{
    CSearch search;
    search.inside = reinterpret_cast<uintptr_t>(&mapModuleCodePages);
    dl_iterate_phdr(mapReadOnlySegments, &search);
}

}  // namespace qel::platform
