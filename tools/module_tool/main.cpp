// korvo-module: makes program modules and attaches them to the runtime.
//   korvo-module build <object.o> <module.kvm>
//   korvo-module attach <korvo-runtime> <module.kvm> <executable>
// Every refusal is one line naming the file it is about, and exit code 1; nothing is left
// behind at the output path.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "elf_module.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw ToolError("no such file");
  if (fs::is_directory(status)) throw ToolError("is a directory, not a file");
  if (!fs::is_regular_file(status)) throw ToolError("not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError("cannot read the file");
  return bytes;
}

// The output replaces a file or is new; a directory there is refused before anything is made.
void check_output(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw ToolError("is a directory; give the path of a file");
  const fs::path parent = path.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec))
    throw ToolError("its directory " + parent.string() + " does not exist");
}

// Written beside the target and renamed over it, so a failed run leaves no half-made file.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes, fs::perms perms) {
  check_output(path);
  const fs::path temporary = path.string() + ".part";
  std::error_code ec;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (out) fs::permissions(temporary, perms, ec);
    if (out && !ec) fs::rename(temporary, path, ec);
    if (out && !ec) return;
  }
  std::error_code ignored;
  fs::remove(temporary, ignored);
  throw ToolError(ec ? "cannot write the file: " + ec.message() : "cannot write the file");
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
  // The file the step in progress is about; every message names it.
  std::string subject;
  try {
    if (args[0] == "build" && args.size() == 3) {
      subject = args[2];
      check_output(args[2]);
      subject = args[1];
      const auto module = module_from_object(read_file(args[1]));
      subject = args[2];
      write_file(args[2], module_format::write_module(module), plain);
    } else if (args[0] == "attach" && args.size() == 4) {
      subject = args[3];
      check_output(args[3]);
      subject = args[1];
      const std::vector<uint8_t> runtime = read_file(args[1]);
      check_runtime(runtime);
      subject = args[2];
      const std::vector<uint8_t> module = read_file(args[2]);
      check_module(module);
      subject = args[3];
      std::error_code ec;
      fs::perms perms = fs::status(args[1], ec).permissions();
      if (ec) perms = plain | fs::perms::owner_exec;
      write_file(args[3], attach_module(runtime, module), perms);
    } else {
      return usage();
    }
  } catch (const ToolError& e) {
    std::fprintf(stderr, "korvo-module: %s: %s\n", subject.c_str(), e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvo-module: %s: %s\n", subject.c_str(), e.what());
    return 1;
  }
  return 0;
}
