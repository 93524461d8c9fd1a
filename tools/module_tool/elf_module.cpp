/*
 * Turns a 32-bit i386 relocatable ELF object into a program module, and attaches a module to the
 * runtime executable. module_from_object reads headers, sections and symbols through a
 * bounds-checked view and finds `__MAIN`. It then lays the allocated sections into one block,
 * copies their bytes, and lists global symbols with their block offsets. Each R_386_32, PC32 or
 * PLT32 relocation becomes an absolute or relative entry naming a symbol. Anything a module cannot
 * carry raises ToolError. attach_module first checks that one input is the runtime and the other a
 * readable module.
 */
#include "elf_module.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "os/files/resource_table.h"

namespace {

constexpr uint64_t kMaxBlock = 0x40000000;  // far beyond any program; keeps offsets in 32 bits

// The object's bytes, read only within bounds.
class ObjectFile {
 public:
  explicit ObjectFile(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  template <typename T>
  T read(uint64_t offset, const char* what) const {
    // Written as a subtraction so that `offset + sizeof(T)` cannot overflow. For example, offset
    // 10 in a 12-byte file passes the first test but leaves 2 bytes, too few for a 4-byte T.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
      throw ToolError(std::string(what) + " lies outside the file");
    // Copied with memcpy because the offset need not be aligned for T.
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  std::span<const uint8_t> range(uint64_t offset, uint64_t size, const std::string& what) const {
    if (offset > bytes_.size() || bytes_.size() - offset < size)
      throw ToolError(what + " lies outside the file");
    return bytes_.subspan(offset, size);
  }
  std::string text(const Elf32_Shdr& table, uint32_t index, const char* what) const {
    // The index is checked against the table size before slicing. strnlen then stops at the
    // table's end, so a name with no terminating zero is cut there instead of being read past it.
    if (index >= table.sh_size) throw ToolError(std::string(what) + ": name outside its table");
    const std::span<const uint8_t> t = range(table.sh_offset, table.sh_size, what);
    const auto* start = reinterpret_cast<const char*>(t.data()) + index;
    return std::string(start, strnlen(start, table.sh_size - index));
  }

 private:
  std::span<const uint8_t> bytes_;
};

// For example, hex(255) gives "0xff"; it is used to show relocation offsets in messages.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// Used only when refusing a relocation; a type missing from the map is shown as "relocation type
// N".
std::string relocation_name(uint32_t type) {
  static const std::map<uint32_t, const char*> names = {
      {R_386_GOT32, "R_386_GOT32"},
      {R_386_COPY, "R_386_COPY"},
      {R_386_GLOB_DAT, "R_386_GLOB_DAT"},
      {R_386_JMP_SLOT, "R_386_JMP_SLOT"},
      {R_386_RELATIVE, "R_386_RELATIVE"},
      {R_386_GOTOFF, "R_386_GOTOFF"},
      {R_386_GOTPC, "R_386_GOTPC"},
      {R_386_32PLT, "R_386_32PLT"},
      {R_386_TLS_IE, "R_386_TLS_IE"},
      {R_386_TLS_LE, "R_386_TLS_LE"},
      {R_386_TLS_GD, "R_386_TLS_GD"},
      {R_386_TLS_LDM, "R_386_TLS_LDM"},
      {R_386_16, "R_386_16"},
      {R_386_PC16, "R_386_PC16"},
      {R_386_8, "R_386_8"},
      {R_386_PC8, "R_386_PC8"},
      {R_386_GOT32X, "R_386_GOT32X"},
  };
  auto it = names.find(type);
  return it != names.end() ? it->second : "relocation type " + std::to_string(type);
}

// Sections and symbols are kept with their decoded names in parallel vectors, index i matching
// index i. symtabIndex 0 means no table was found, since section 0 is the ELF null section.
struct Object {
  ObjectFile file;
  std::vector<Elf32_Shdr> sections;
  std::vector<std::string> sectionNames;
  std::vector<Elf32_Sym> symbols;
  std::vector<std::string> symbolNames;
  uint32_t symtabIndex = 0;
};

Object read_object(std::span<const uint8_t> bytes) {
  Object o{ObjectFile(bytes), {}, {}, {}, {}, 0};
  // The magic is checked before the header is read, so a short or foreign file gets the plain "not
  // an ELF file" message.
  if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    throw ToolError("not an ELF file");
  const auto eh = o.file.read<Elf32_Ehdr>(0, "the ELF header");
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
    throw ToolError("not a 32-bit little-endian ELF object");
  if (eh.e_machine != EM_386) throw ToolError("not an i386 object (build with -m32)");
  if (eh.e_type != ET_REL) throw ToolError("not a relocatable object (build with -c or ld -r)");
  if (eh.e_shentsize != sizeof(Elf32_Shdr)) throw ToolError("unexpected section header size");
  // e_shstrndx must name an existing section, because every section name below is read from it. An
  // object with too many sections records 0 here and keeps the real count elsewhere.
  if (eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
    throw ToolError("no usable section table (too many sections?)");

  // The uint64_t sum keeps e_shoff plus the header offsets from wrapping before the bounds check.
  for (uint32_t i = 0; i < eh.e_shnum; ++i)
    o.sections.push_back(
        o.file.read<Elf32_Shdr>(uint64_t(eh.e_shoff) + i * sizeof(Elf32_Shdr), "a section header"));
  for (const Elf32_Shdr& s : o.sections)
    o.sectionNames.push_back(o.file.text(o.sections[eh.e_shstrndx], s.sh_name, "a section name"));

  for (uint32_t i = 0; i < o.sections.size(); ++i) {
    // Refused because the symbols would then carry section indexes that this reader does not
    // decode.
    if (o.sections[i].sh_type == SHT_SYMTAB_SHNDX)
      throw ToolError("extended section indexes are not supported");
    if (o.sections[i].sh_type != SHT_SYMTAB) continue;
    if (o.symtabIndex) throw ToolError("more than one symbol table");
    o.symtabIndex = i;
  }
  if (!o.symtabIndex) throw ToolError("no symbol table");
  const Elf32_Shdr& symtab = o.sections[o.symtabIndex];
  // The entry size and the string-table link are checked so the loop reads whole symbols and valid
  // names.
  if (symtab.sh_entsize != sizeof(Elf32_Sym) || symtab.sh_link >= o.sections.size())
    throw ToolError("malformed symbol table");
  // A trailing partial entry in sh_size is dropped by the division.
  for (uint32_t i = 0; i < symtab.sh_size / sizeof(Elf32_Sym); ++i) {
    const auto sym =
        o.file.read<Elf32_Sym>(uint64_t(symtab.sh_offset) + i * sizeof(Elf32_Sym), "a symbol");
    o.symbols.push_back(sym);
    o.symbolNames.push_back(o.file.text(o.sections[symtab.sh_link], sym.st_name, "a symbol name"));
  }
  return o;
}

// Sections that become part of the block; notes and everything not allocated are dropped.
bool laid_out(const Object& o, uint32_t index) {
  // Index 0 and any index past the table are never laid out; reserved indexes such as SHN_COMMON
  // fall past it in an ordinary object.
  if (index == SHN_UNDEF || index >= o.sections.size()) return false;
  const Elf32_Shdr& s = o.sections[index];
  // Only allocated sections join the block, and notes are dropped even when allocated.
  if (!(s.sh_flags & SHF_ALLOC) || s.sh_type == SHT_NOTE) return false;
  if (s.sh_flags & SHF_TLS)
    throw ToolError("section " + o.sectionNames[index] + ": thread-local data is not supported");
  // Any other allocated type, an init array for example, is refused rather than silently dropped.
  if (s.sh_type != SHT_PROGBITS && s.sh_type != SHT_NOBITS)
    throw ToolError("section " + o.sectionNames[index] + " of type " + std::to_string(s.sh_type) +
                    " is not supported (constructors and the like have no place in a module)");
  return true;
}

uint32_t find_main_section(const Object& o) {
  // Starts at 1 to skip the null symbol. The first global or weak `__MAIN` defined in a section is
  // taken; local and undefined ones are passed over.
  for (size_t i = 1; i < o.symbols.size(); ++i) {
    const Elf32_Sym& s = o.symbols[i];
    if (o.symbolNames[i] != "__MAIN" || ELF32_ST_BIND(s.st_info) == STB_LOCAL ||
        s.st_shndx == SHN_UNDEF)
      continue;
    if (!laid_out(o, s.st_shndx)) throw ToolError("__MAIN is not in a code section");
    // lay_out puts this section at block offset 0, so `__MAIN` must start it to land at offset 0.
    if (s.st_value != 0)
      throw ToolError("__MAIN does not begin its section " + o.sectionNames[s.st_shndx] +
                      " (compile with -ffunction-sections)");
    return s.st_shndx;
  }
  throw ToolError("no __MAIN: the program has no entry");
}

// Block offsets of the laid-out sections: __MAIN's section first, then code, read-only data,
// written data and zeroed data, each in section order. The written data starts a page of its own:
// an emulator that translates the code throws away what it translated of a page at every store
// into it, so a global that shares a page with code would cost a translation per store. The
// linker's block is page-aligned, so these offsets stay page boundaries there.
std::vector<std::optional<uint32_t>> lay_out(const Object& o, uint32_t mainSection,
                                             uint64_t& size) {
  // Sections that are not laid out keep nullopt; module_from_object skips them by this.
  std::vector<std::optional<uint32_t>> offsets(o.sections.size());
  size = 0;
  auto place = [&](uint32_t i, uint64_t minAlign) {
    // Takes the largest of the section's own alignment, 1 (covering sh_addralign 0) and the
    // minimum asked for.
    const uint64_t align = std::max<uint64_t>({uint64_t{o.sections[i].sh_addralign}, 1, minAlign});
    if (align & (align - 1)) throw ToolError("section " + o.sectionNames[i] + ": bad alignment");
    // Rounds up: a size of 13 with an alignment of 8 gives 16.
    size = (size + align - 1) / align * align;
    offsets[i] = static_cast<uint32_t>(size);
    size += o.sections[i].sh_size;
    // Checked after each section so the block stays within kMaxBlock and the offsets fit 32 bits.
    if (size > kMaxBlock) throw ToolError("the program is too large");
  };
  place(mainSection, 1);
  enum Group { kCode, kReadOnly, kWritten, kZeroed };
  auto group_of = [&](const Elf32_Shdr& s) {
    // NOBITS is tested first, so a writable NOBITS section goes to the zeroed group rather than
    // the written one.
    if (s.sh_type == SHT_NOBITS) return kZeroed;
    if (s.sh_flags & SHF_EXECINSTR) return kCode;
    return (s.sh_flags & SHF_WRITE) ? kWritten : kReadOnly;
  };
  // Only the first written or zeroed section gets page alignment, and later ones use their own.
  // With no written sections at all, the first zeroed one starts the page.
  bool pageStarted = false;
  for (Group g : {kCode, kReadOnly, kWritten, kZeroed})
    for (uint32_t i = 1; i < o.sections.size(); ++i) {
      // Each pass scans every section in index order, so the object's order is kept within a
      // group.
      if (i == mainSection || !laid_out(o, i) || group_of(o.sections[i]) != g) continue;
      const bool written = g == kWritten || g == kZeroed;
      place(i, written && !pageStarted ? module_format::kDataPageSize : 1);
      pageStarted = pageStarted || written;
    }
  return offsets;
}

}  // namespace

module_format::Module module_from_object(std::span<const uint8_t> bytes) {
  const Object o = read_object(bytes);
  const uint32_t mainSection = find_main_section(o);
  uint64_t size;
  const auto offsets = lay_out(o, mainSection, size);

  module_format::Module m;
  // The block starts as all zeroes, so NOBITS sections and alignment gaps need no copying.
  m.block.assign(size, 0);
  for (uint32_t i = 0; i < o.sections.size(); ++i) {
    if (!offsets[i] || o.sections[i].sh_type == SHT_NOBITS) continue;
    // range refuses a section whose bytes lie outside the file.
    const auto data = o.file.range(o.sections[i].sh_offset, o.sections[i].sh_size,
                                   "section " + o.sectionNames[i]);
    std::memcpy(m.block.data() + *offsets[i], data.data(), data.size());
  }

  auto add_symbol = [&](const std::string& name, uint32_t offset) {
    // An offset equal to the block size is refused too, so a symbol at the very end of the last
    // section would point past the block.
    if (offset >= m.block.size())
      throw ToolError("symbol " + name + " lies at the end of the block, outside the program");
    m.symbols.push_back({name, offset});
  };
  for (size_t i = 1; i < o.symbols.size(); ++i) {
    const Elf32_Sym& s = o.symbols[i];
    // Only defined global and weak symbols are exported; locals are reached through section
    // symbols below.
    if (ELF32_ST_BIND(s.st_info) == STB_LOCAL || s.st_shndx == SHN_UNDEF) continue;
    if (s.st_shndx == SHN_COMMON)
      throw ToolError("common symbol " + o.symbolNames[i] + " (compile with -fno-common)");
    // Symbols whose section is dropped, such as one in a note, are left out without error.
    if (!laid_out(o, s.st_shndx)) continue;
    // st_value equal to the section size passes here; add_symbol still refuses it when that is the
    // block's end.
    if (s.st_value > o.sections[s.st_shndx].sh_size)
      throw ToolError("symbol " + o.symbolNames[i] + " lies outside its section");
    add_symbol(o.symbolNames[i], *offsets[s.st_shndx] + s.st_value);
  }

  // The internal symbol at a section's base, made on first use.
  std::map<uint32_t, std::string> sectionSymbols;
  auto section_symbol = [&](uint32_t index) -> const std::string& {
    auto it = sectionSymbols.find(index);
    if (it != sectionSymbols.end()) return it->second;
    // Joins the section's name with its index, so ".text" at index 3 gives ".text@3" and two
    // sections of the same name stay apart.
    const std::string name = o.sectionNames[index] + "@" + std::to_string(index);
    add_symbol(name, *offsets[index]);
    // Returns the string stored in the map, so the reference outlives the local `name`.
    return sectionSymbols.emplace(index, name).first->second;
  };

  for (uint32_t r = 0; r < o.sections.size(); ++r) {
    const Elf32_Shdr& rel = o.sections[r];
    if (rel.sh_type != SHT_REL && rel.sh_type != SHT_RELA) continue;
    const uint32_t target = rel.sh_info;
    // Relocations for sections left out of the block, such as non-allocated ones, are ignored.
    if (!laid_out(o, target)) continue;
    if (rel.sh_type == SHT_RELA)
      throw ToolError(o.sectionNames[r] + ": RELA relocations are not used by i386 objects");
    // Symbol indexes are read from the one symbol table, so a relocation section linked to another
    // table is refused.
    if (rel.sh_link != o.symtabIndex || rel.sh_entsize != sizeof(Elf32_Rel))
      throw ToolError(o.sectionNames[r] + ": malformed relocation section");
    for (uint32_t k = 0; k < rel.sh_size / sizeof(Elf32_Rel); ++k) {
      const auto e =
          o.file.read<Elf32_Rel>(uint64_t(rel.sh_offset) + k * sizeof(Elf32_Rel), "a relocation");
      const uint32_t type = ELF32_R_TYPE(e.r_info);
      const uint32_t symIndex = ELF32_R_SYM(e.r_info);
      // R_386_NONE carries nothing and is dropped before the symbol index is checked.
      if (type == R_386_NONE) continue;
      if (symIndex >= o.symbols.size())
        throw ToolError(o.sectionNames[r] + ": relocation names no symbol");
      const Elf32_Sym& sym = o.symbols[symIndex];
      const std::string& symName = o.symbolNames[symIndex];
      const std::string where = o.sectionNames[target] + "+" + hex(e.r_offset);
      if (type != R_386_32 && type != R_386_PC32 && type != R_386_PLT32) {
        // Section symbols have empty names, so the message uses the section's name instead. An
        // index past the table falls back to the symbol's own name to avoid an out-of-range
        // lookup.
        const bool named = !symName.empty() || sym.st_shndx >= o.sections.size();
        throw ToolError("unsupported relocation " + relocation_name(type) + " against " +
                        (named ? symName : o.sectionNames[sym.st_shndx]) + " at " + where +
                        " (only R_386_32, R_386_PC32 and R_386_PLT32; compile with -fno-pic)");
      }
      // All three accepted types patch a 4-byte field, so at least 4 bytes must remain after
      // r_offset.
      if (e.r_offset > o.sections[target].sh_size || o.sections[target].sh_size - e.r_offset < 4)
        throw ToolError("relocation at " + where + " lies outside its section");
      // Block offset of the patched word: a section placed at 64 with r_offset 6 gives 70.
      const uint32_t field = *offsets[target] + e.r_offset;

      // `name` is the symbol the field is resolved against. R_386_32 entries go to m.absolute,
      // while PC32 and PLT32 both go to m.relative.
      std::string name;
      const bool local = ELF32_ST_BIND(sym.st_info) == STB_LOCAL;
      if (sym.st_shndx == SHN_UNDEF) {
        if (local || symName.empty()) throw ToolError("relocation at " + where + " names nothing");
        // An undefined global keeps its own name, for the link to match against the host's symbol
        // table.
        name = symName;
      } else if (sym.st_shndx == SHN_COMMON) {
        throw ToolError("common symbol " + symName + " (compile with -fno-common)");
      } else if (!laid_out(o, sym.st_shndx)) {
        throw ToolError("relocation at " + where + " refers to " +
                        (symName.empty() ? std::string("a section") : symName) +
                        " outside the program's code and data");
      } else if (ELF32_ST_TYPE(sym.st_info) == STT_SECTION) {
        // A section symbol maps to the section's base symbol, and the addend already in the field
        // stays as it is.
        name = section_symbol(sym.st_shndx);
      } else if (local) {
        // A local symbol becomes its section's base plus its place, carried in the field.
        name = section_symbol(sym.st_shndx);
        uint32_t v;
        // The field's addend is raised by st_value, so a local at offset 12 with addend 0 becomes
        // base + 12.
        std::memcpy(&v, m.block.data() + field, 4);
        v += sym.st_value;
        std::memcpy(m.block.data() + field, &v, 4);
      } else {
        // A global defined in the object is referenced by its own name, which the symbol loop
        // above already added.
        name = symName;
      }
      (type == R_386_32 ? m.absolute : m.relative).push_back({name, field});
    }
  }
  return m;
}

void check_runtime(std::span<const uint8_t> bytes) {
  const ObjectFile file(bytes);
  if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    throw ToolError("not an ELF executable (give the korvo-runtime that the build made)");
  const auto eh = file.read<Elf32_Ehdr>(0, "the ELF header");
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_machine != EM_386)
    throw ToolError("not an i386 program (give the korvo-runtime that the build made)");
  // Both fixed-address and position-independent executables are accepted.
  if (eh.e_type != ET_EXEC && eh.e_type != ET_DYN) throw ToolError("not an executable");
  if (eh.e_shentsize != sizeof(Elf32_Shdr)) throw ToolError("unexpected section header size");
  // The runtime exports its interface for outside hosts; another program does not.
  bool exported = false;
  // Scanning stops at the first export found; only DYNSYM sections with the standard entry size
  // are searched.
  for (uint32_t i = 0; i < eh.e_shnum && !exported; ++i) {
    const auto s =
        file.read<Elf32_Shdr>(uint64_t(eh.e_shoff) + i * sizeof(Elf32_Shdr), "a section header");
    if (s.sh_type != SHT_DYNSYM || s.sh_entsize != sizeof(Elf32_Sym)) continue;
    if (s.sh_link >= eh.e_shnum) throw ToolError("malformed dynamic symbol table");
    // The symbol names live in the section that sh_link names, whose header is read here with the
    // bounds check.
    const auto names = file.read<Elf32_Shdr>(uint64_t(eh.e_shoff) + s.sh_link * sizeof(Elf32_Shdr),
                                             "a section header");
    // k starts at 1 to skip the null symbol. An undefined runtimeGetRuntime is an import rather
    // than an export, so it does not count.
    for (uint32_t k = 1; k < s.sh_size / sizeof(Elf32_Sym) && !exported; ++k) {
      const auto sym =
          file.read<Elf32_Sym>(uint64_t(s.sh_offset) + k * sizeof(Elf32_Sym), "a dynamic symbol");
      exported = sym.st_shndx != SHN_UNDEF &&
                 file.text(names, sym.st_name, "a symbol name") == "runtimeGetRuntime";
    }
  }
  if (!exported) throw ToolError("not the Korvo runtime: it does not export runtimeGetRuntime");
  // A runtime whose resource table parses as damaged is refused before any module is attached to
  // it.
  if (os::parse_resource_table(bytes).status == os::ResourceTable::kDamaged)
    throw ToolError("the runtime's resource table is damaged");
}

void check_module(std::span<const uint8_t> bytes) {
  // Only a module that read_module accepts may be attached.
  if (!module_format::read_module(bytes))
    throw ToolError("not a program module, or a truncated one (make it with korvo-module build)");
}

std::vector<uint8_t> attach_module(std::span<const uint8_t> runtime,
                                   std::span<const uint8_t> module) {
  check_runtime(runtime);
  check_module(module);
  // The module's bytes go in whole as an RCDATA resource under kProgramModuleId.
  const os::Resource program{os::RT_RCDATA, module_format::kProgramModuleId, module};
  // `{&program, 1}` makes a one-element span of the single resource.
  return os::with_resources(runtime, {&program, 1});
}
