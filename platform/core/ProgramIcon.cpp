/*
 * Pulls an SVG drawing out of a 64-bit ELF file and hands it back as text. ProgramIcon opens the
 * file and takes its size; SectionText then goes from the file header to the section headers, to
 * the table of names, to the bytes of the section wanted. ReadAt does the reading and holds it to
 * that size, and IsSvg judges the result last. A failure at any step gives the same empty string.
 */
#include "platform/core/ProgramIcon.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// Bounds against a damaged or hostile file: no real program has more sections or a larger
// icon.
constexpr size_t kMaxSections = 4096;
constexpr size_t kMaxNames = 1 << 20;
constexpr size_t kMaxIcon = 1 << 20;

// Reads exactly n bytes or fails. The check subtracts because offset + n could wrap: with fileSize
// 100, offset 90 and n 20, 20 > 10 refuses.
bool ReadAt(int fd, void* buf, size_t n, uint64_t offset, uint64_t fileSize) {
    if (offset > fileSize || n > fileSize - offset) return false;
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// A well-formed XML document whose root element is an SVG drawing.
bool IsSvg(const std::string& text) {
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    bool root = false, svg = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // Only the first element counts, so an svg inside an html root is refused; reading still
        // goes on to the end, where a later error can spoil the document.
        if (xml.isStartElement() && !root) {
            root = true;
            svg = xml.name() == QLatin1String("svg");
        }
    }
    return svg && !xml.hasError();
}

std::string SectionText(int fd, uint64_t fileSize) {
    Elf64_Ehdr eh{};
    if (!ReadAt(fd, &eh, sizeof eh, 0, fileSize)) return {};
    const bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    // Class, byte order and entry size must match before the table can be read straight into
    // Elf64_Shdr; the last test keeps the index of the names in range.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != (littleEndian ? ELFDATA2LSB : ELFDATA2MSB) ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > kMaxSections ||
        eh.e_shstrndx >= eh.e_shnum)
        return {};
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), eh.e_shoff, fileSize))
        return {};
    const Elf64_Shdr& namesHdr = sections[eh.e_shstrndx];
    if (namesHdr.sh_size > kMaxNames) return {};
    std::string names(namesHdr.sh_size, '\0');
    if (!ReadAt(fd, names.data(), names.size(), namesHdr.sh_offset, fileSize)) return {};
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_PROGBITS || s.sh_name >= names.size()) continue;
        // A name without its NUL still ends here, since a std::string keeps one after its last
        // character.
        if (std::strcmp(names.c_str() + s.sh_name, kProgramIconSection) != 0) continue;
        if (s.sh_size == 0 || s.sh_size > kMaxIcon) return {};
        std::string data(s.sh_size, '\0');
        if (!ReadAt(fd, data.data(), data.size(), s.sh_offset, fileSize)) return {};
        // A build may pad the section (sanitizers put a red zone after the array).
        data.resize(std::strlen(data.c_str()));
        return data;
    }
    return {};
}

}  // namespace

std::string ProgramIcon(const std::string& programFile) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type is checked on
    // the open descriptor.
    const int fd = ::open(programFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st{};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        text = SectionText(fd, static_cast<uint64_t>(st.st_size));
    ::close(fd);
    return IsSvg(text) ? text : std::string();
}

}  // namespace platform
