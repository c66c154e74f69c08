/*
 * Answers whether an ELF file defines a given function by reading its bytes, without handing it to
 * the loader. FindExport opens the file, rejects what is not a regular file of this byte order,
 * and picks the 32-bit or 64-bit layout from the identification bytes. FindEntry, instantiated for
 * that layout, then goes from the header to the section table, to the dynamic symbols and to the
 * string table that holds their names. File contents come in through ReadAt, which checks each
 * range against the size fstat gave.
 */
#include "platform/com/elf_exports.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace com_detail {

namespace {

// The two layouts offer the same names, so FindEntry is written once. They are not
// interchangeable: the fields of a symbol stand in a different order in each.
struct Elf32 {
  using Header = Elf32_Ehdr;
  using Section = Elf32_Shdr;
  using Symbol = Elf32_Sym;
  static unsigned char Type(const Symbol& s) { return ELF32_ST_TYPE(s.st_info); }
  static unsigned char Binding(const Symbol& s) { return ELF32_ST_BIND(s.st_info); }
  static unsigned char Visibility(const Symbol& s) { return ELF32_ST_VISIBILITY(s.st_other); }
};

struct Elf64 {
  using Header = Elf64_Ehdr;
  using Section = Elf64_Shdr;
  using Symbol = Elf64_Sym;
  static unsigned char Type(const Symbol& s) { return ELF64_ST_TYPE(s.st_info); }
  static unsigned char Binding(const Symbol& s) { return ELF64_ST_BIND(s.st_info); }
  static unsigned char Visibility(const Symbol& s) { return ELF64_ST_VISIBILITY(s.st_other); }
};

// Reads size bytes at offset, all of them inside a file of fileSize bytes.
bool ReadAt(int fd, off_t fileSize, std::uint64_t offset, std::uint64_t size, void* into) {
  // Subtracting after the offset check cannot wrap, while offset + size could. In a file of 100
  // bytes, offset 90 with size 20 fails because 20 > 10.
  if (offset > static_cast<std::uint64_t>(fileSize) || size > static_cast<std::uint64_t>(fileSize) - offset)
    return false;
  auto* bytes = static_cast<char*>(into);
  for (std::uint64_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for instance because it shrank after fstat; going on would
    // loop forever.
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

template <typename Elf>
Export FindEntry(int fd, off_t fileSize, const char* entry, std::string& why) {
  constexpr Export kUnusable = Export::kUnusable;
  typename Elf::Header header{};
  if (!ReadAt(fd, fileSize, 0, sizeof header, &header) || header.e_type != ET_DYN) {
    why = "not a shared library";
    return kUnusable;
  }
  // The table is read straight into an array of Section, so the entry size must match exactly.
  if (header.e_shentsize != sizeof(typename Elf::Section) || header.e_shnum == 0) {
    why = "no section table to find its exports in";
    return kUnusable;
  }
  std::vector<typename Elf::Section> sections(header.e_shnum);
  if (!ReadAt(fd, fileSize, header.e_shoff, sections.size() * sizeof sections[0], sections.data())) {
    why = "a damaged section table";
    return kUnusable;
  }
  const std::string_view wanted(entry);
  for (const auto& table : sections) {
    if (table.sh_type != SHT_DYNSYM) continue;
    // Sizes are checked against the file before anything is allocated.
    const auto size = static_cast<std::uint64_t>(fileSize);
    // For a dynamic symbol table, sh_link is the index of the section holding its names, so it
    // must be in range before it is used.
    if (table.sh_entsize != sizeof(typename Elf::Symbol) || table.sh_link >= sections.size() || table.sh_size > size ||
        sections[table.sh_link].sh_size > size) {
      why = "a damaged symbol table";
      return kUnusable;
    }
    const auto& names = sections[table.sh_link];
    // The division drops a partial last entry: 50 bytes of 24-byte symbols give 2 symbols, and 48
    // bytes are read.
    std::vector<typename Elf::Symbol> symbols(table.sh_size / sizeof(typename Elf::Symbol));
    std::string text(names.sh_size, '\0');
    if (!ReadAt(fd, fileSize, table.sh_offset, symbols.size() * sizeof(typename Elf::Symbol), symbols.data()) ||
        !ReadAt(fd, fileSize, names.sh_offset, text.size(), text.data())) {
      why = "a damaged symbol table";
      return kUnusable;
    }
    for (const auto& symbol : symbols) {
      // Undefined symbols are imports: the library needs them but does not provide them.
      if (symbol.st_name >= text.size() || symbol.st_shndx == SHN_UNDEF) continue;
      const char* name = text.c_str() + symbol.st_name;
      // The length is bounded by the rest of the table, so a last name without a terminator is not
      // read past the end.
      if (wanted != std::string_view(name, strnlen(name, text.size() - symbol.st_name))) continue;
      const bool function = Elf::Type(symbol) == STT_FUNC || Elf::Type(symbol) == STT_GNU_IFUNC;
      const bool visible = (Elf::Binding(symbol) == STB_GLOBAL || Elf::Binding(symbol) == STB_WEAK) &&
                           (Elf::Visibility(symbol) == STV_DEFAULT || Elf::Visibility(symbol) == STV_PROTECTED);
      // A match that is no function, or is local or hidden, does not end the search.
      if (function && visible) return Export::kFound;
    }
    why = std::string("exports no ") + entry;
    return Export::kMissing;
  }
  why = "no dynamic symbol table";
  return kUnusable;
}

}  // namespace

Export FindExport(const std::string& path, const char* entry, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return Export::kUnusable;
  }
  struct stat st {};
  Export found = Export::kUnusable;
  unsigned char ident[EI_NIDENT] = {};
  // The file type is settled before the first read, so a FIFO or device is closed without being
  // read.
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (!ReadAt(fd, st.st_size, 0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    why = "not a shared library";
  } else if (ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB)) {
    // Header fields are used without byte swapping, so the other order would give wrong offsets
    // and counts.
    why = "a library of another byte order";
  } else if (ident[EI_CLASS] == ELFCLASS64) {
    found = FindEntry<Elf64>(fd, st.st_size, entry, why);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    found = FindEntry<Elf32>(fd, st.st_size, entry, why);
  } else {
    why = "not a shared library";
  }
  ::close(fd);
  return found;
}

}  // namespace com_detail
