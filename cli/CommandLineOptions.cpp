#include "cli/CommandLineOptions.h"

#include <argtable2.h>

#include <cstdio>
#include <utility>

namespace zentrova::fwupdate::clifrontend {

namespace {

constexpr int kTableSize = 9;  // eight options and the end marker
constexpr int kMaxErrors = 10;

// Frees the argtable2 table on every way out of ParseParam.
class OptionTable {
 public:
  OptionTable() {
    silentUpdate = arg_lit0(nullptr, "silentupdate", " --silentupdate");
    force = arg_lit0("f", "force", " -f [--force]");
    stress = arg_lit0("s", "stress", " -s [--stress]");
    versionInfo = arg_lit0(nullptr, "versioninfo", " -v [--versioninfo]");
    help = arg_lit0("h", "help", " -h [--help]");
    // For fleets and scripts, after the five of the first release so that their order stays.
    json = arg_lit0(nullptr, "json", " --json");
    history = arg_lit0(nullptr, "history", " --history");
    verbose = arg_lit0(nullptr, "verbose", " --verbose");
    end = arg_end(kMaxErrors);
    entries[0] = silentUpdate;
    entries[1] = force;
    entries[2] = stress;
    entries[3] = versionInfo;
    entries[4] = help;
    entries[5] = json;
    entries[6] = history;
    entries[7] = verbose;
    entries[8] = end;
  }
  ~OptionTable() { arg_freetable(entries, kTableSize); }
  OptionTable(const OptionTable&) = delete;
  OptionTable& operator=(const OptionTable&) = delete;

  bool Complete() { return arg_nullcheck(entries) == 0; }

  struct arg_lit* silentUpdate;
  struct arg_lit* force;
  struct arg_lit* stress;
  struct arg_lit* versionInfo;
  struct arg_lit* help;
  struct arg_lit* json;
  struct arg_lit* history;
  struct arg_lit* verbose;
  struct arg_end* end;
  void* entries[kTableSize];
};

}  // namespace

bool CommandLineOptions::ParseParam(int argc, const char** argv, bool printSyntax) {
  // A process may be started with no arguments at all, not even its name: nothing to parse.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return true;

  OptionTable table;
  if (!table.Complete()) return false;

  // argtable2 takes a mutable array because getopt may reorder the pointers (never the texts).
  if (arg_parse(argc, const_cast<char**>(argv), table.entries) > 0) {
    if (printSyntax) arg_print_syntax(stdout, table.entries, "\n");
    return false;
  }

  const std::pair<const char*, struct arg_lit*> flags[] = {
      {"silentupdate", table.silentUpdate}, {"force", table.force}, {"stress", table.stress},
      {"versioninfo", table.versionInfo},   {"json", table.json},   {"history", table.history},
      {"verbose", table.verbose},
  };
  for (const auto& [name, option] : flags) {
    if (option->count > 0) options_.emplace(name, "");
  }
  if (table.help->count > 0) {
    std::string text = argv[0];
    for (struct arg_lit* option : {table.silentUpdate, table.force, table.stress, table.versionInfo,
                                   table.help, table.json, table.history, table.verbose}) {
      text += option->hdr.glossary;
    }
    options_.emplace("help", std::move(text));
    if (printSyntax) arg_print_syntax(stdout, table.entries, "\n");
  }
  return true;
}

bool CommandLineOptions::GetOption(const char* name) const {
  return name != nullptr && options_.count(name) > 0;
}

bool CommandLineOptions::GetOption(const char* name, std::string& value) const {
  if (name == nullptr) return false;
  auto it = options_.find(name);
  if (it == options_.end()) return false;
  value = it->second;
  return true;
}

}  // namespace zentrova::fwupdate::clifrontend
