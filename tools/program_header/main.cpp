// korvo-program-header <template> <korvo.h>: writes the program header, the template's records
// followed by a declaration of every command, support routine and type record that the runtime
// registers, made from its own registrations: the link name the linker binds, the C types of
// the entry point and, from the command's signature, its parameter names and defaults. A
// signature that does not agree with its entry point stops the build.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/entry.h"
#include "host/linker.h"
#include "base/modules.h"
#include "host/registry.h"

namespace {

struct Parameter {
  char type;  // '%', '#' or '$'
  std::string name;
  std::string fallback;  // the default as written, or empty
};

struct Signature {
  char result = 0;  // 0: none
  std::string name;
  std::vector<Parameter> parameters;
};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_type_char(char c) { return c == '%' || c == '#' || c == '$'; }

bool parse_signature(std::string_view text, Signature& sig) {
  size_t at = 0;
  if (at < text.size() && is_type_char(text[at])) sig.result = text[at++];
  while (at < text.size() && is_name_char(text[at])) sig.name += text[at++];
  if (sig.name.empty()) return false;
  while (at < text.size()) {
    Parameter p{text[at++], {}, {}};
    if (!is_type_char(p.type)) return false;
    while (at < text.size() && is_name_char(text[at])) p.name += text[at++];
    if (p.name.empty()) return false;
    if (at < text.size() && text[at] == '=') {
      ++at;
      while (at < text.size() && !is_type_char(text[at])) p.fallback += text[at++];
      if (p.fallback.empty()) return false;
    }
    sig.parameters.push_back(p);
  }
  return true;
}

// The C types that carry a value of the signature's type.
bool agrees(char type, std::string_view c) {
  switch (type) {
    case 0: return c == "void";
    case '%': return c == "int32_t" || c == "uint32_t";
    case '#': return c == "float";
    case '$': return c == "kvStr*";
  }
  return false;
}

// A parameter name that is a C or C++ keyword gets an underscore.
std::string c_name(const std::string& name) {
  static const std::set<std::string> keywords = {
      "auto",    "bool",    "break",    "case",     "char",      "class",    "const",    "continue",
      "default", "delete",  "do",       "double",   "else",      "enum",     "explicit", "extern",
      "false",   "float",   "for",      "friend",   "goto",      "if",       "inline",   "int",
      "long",    "new",     "operator", "private",  "protected", "public",   "register", "restrict",
      "return",  "short",   "signed",   "sizeof",   "static",    "struct",   "switch",   "template",
      "this",    "throw",   "true",     "try",      "typedef",   "typename", "union",    "unsigned",
      "using",   "virtual", "void",     "volatile", "while"};
  return keywords.count(name) ? name + "_" : name;
}

std::ostringstream declarations;
std::set<std::string> linkNames;
std::vector<std::string> faults;

void describe(const char* registered, const EntryTypes& types) {
  const std::string link = link_name(registered);
  if (!linkNames.insert(link).second) faults.push_back(link + ": registered twice");
  if (types.arguments < 0) {
    declarations << "extern " << types.result << " " << link << ";\n";
    return;
  }
  std::string arguments;
  std::string comment;
  auto add = [&](const std::string& argument) {
    arguments += (arguments.empty() ? "" : ", ") + argument;
  };
  if (registered[0] == '_') {
    for (int32_t i = 0; i < types.arguments; ++i) add(types.argumentTypes[i]);
  } else {
    Signature sig;
    if (!parse_signature(registered, sig)) {
      faults.push_back(std::string(registered) + ": not a signature");
      return;
    }
    bool fits = agrees(sig.result, types.result) &&
                sig.parameters.size() == static_cast<size_t>(types.arguments);
    // A float argument may arrive in an int parameter as its bit pattern (one slot either way);
    // the program still passes a float.
    for (size_t i = 0; fits && i < sig.parameters.size(); ++i)
      fits = agrees(sig.parameters[i].type, types.argumentTypes[i]) ||
             (sig.parameters[i].type == '#' && agrees('%', types.argumentTypes[i]));
    if (!fits) {
      faults.push_back(std::string(registered) + ": does not agree with its entry point");
      return;
    }
    for (size_t i = 0; i < sig.parameters.size(); ++i) {
      const Parameter& p = sig.parameters[i];
      const std::string type = p.type == '#' ? "float" : types.argumentTypes[i];
      std::string argument = type + " " + c_name(p.name);
      if (!p.fallback.empty()) argument += " /* = " + p.fallback + " */";
      add(argument);
    }
    comment = " /* " + sig.name + " */";
  }
  declarations << "extern " << types.result << " " << link << "("
               << (arguments.empty() ? "void" : arguments) << ");" << comment << "\n";
}

void ignore(const char*, uint32_t) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvo-program-header <template> <korvo.h>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string marker = "@KORVO_DECLARATIONS@\n";
  const size_t at = text.find(marker);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "korvo-program-header: %s: no %s line\n", argv[1], "@KORVO_DECLARATIONS@");
    return 1;
  }

  const Registrar registrar(ignore, describe);
  declarations << "/* System commands. */\n";
  system_link(registrar);
  for (const CommandModule& m : command_modules()) {
    declarations << "\n/* The " << m.name << " module. */\n";
    m.link(registrar);
  }
  for (const std::string& fault : faults)
    std::fprintf(stderr, "korvo-program-header: %s\n", fault.c_str());
  if (!faults.empty()) return 1;

  std::ofstream out(argv[2], std::ios::trunc);
  out << text.substr(0, at) << declarations.str() << text.substr(at + marker.size());
  out.close();
  if (!out) {
    std::fprintf(stderr, "korvo-program-header: %s: cannot write the file\n", argv[2]);
    return 1;
  }
  return 0;
}
