// korvo-module: makes program modules and attaches them to the runtime.
//   korvo-module build <object.o> <module.kvm>
//   korvo-module attach <korvo-runtime> <module.kvm> <executable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_module.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open " + path.string());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError("cannot read " + path.string());
  return bytes;
}

// Written beside the target and renamed over it, so a failed run leaves no half-made file.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes, fs::perms perms) {
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw ToolError("cannot write " + path.string());
    }
  }
  fs::permissions(temporary, perms);
  fs::rename(temporary, path);
}

int usage() {
  std::fprintf(stderr,
               "usage: korvo-module build <object.o> <module.kvm>\n"
               "       korvo-module attach <korvo-runtime> <module.kvm> <executable>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read;
  // What a message is about: the object for build; attach's messages name their input.
  std::string subject;
  try {
    if (args[0] == "build" && args.size() == 3) {
      subject = args[1] + ": ";
      const auto module = module_from_object(read_file(args[1]));
      write_file(args[2], module_format::write_module(module), plain);
    } else if (args[0] == "attach" && args.size() == 4) {
      const std::vector<uint8_t> runtime = read_file(args[1]);
      const std::vector<uint8_t> module = read_file(args[2]);
      write_file(args[3], attach_module(runtime, module), fs::status(args[1]).permissions());
    } else {
      return usage();
    }
  } catch (const ToolError& e) {
    std::fprintf(stderr, "korvo-module: %s%s\n", subject.c_str(), e.what());
    return 1;
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "korvo-module: %s\n", e.what());
    return 1;
  }
  return 0;
}
