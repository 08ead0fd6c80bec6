#include "cli/EntryPoint.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/CommandLineOptions.h"
#include "cli/JsonReport.h"
#include "platform/Bundle.h"

namespace zentrova::fwupdate::clifrontend {

namespace {

// The error_code overloads keep a filesystem error from throwing, so the start goes on without the
// directory.
void EnsureLogDirectory(const std::string& directory) {
  std::error_code ec;
  // Anything already there counts, a plain file too; the log sink reports what then fails.
  if (std::filesystem::exists(directory, ec) || ec) return;
  std::filesystem::create_directories(directory, ec);
}

bool IsConsoleStart(const CommandLineOptions& options) {
  return !options.GetOption("help") &&
         (options.GetOption("silentupdate") || options.GetOption("versioninfo") ||
          options.GetOption("history"));
}

}  // namespace

int RunMain(int argc, char** argv, const EntryServices& services) {
  // A quiet look first: the syntax line, if any, is printed once, by the face that runs.
  CommandLineOptions early;
  early.ParseParam(argc, const_cast<const char**>(argv), /*printSyntax=*/false);
  if (services.startOtherFace && !IsConsoleStart(early)) services.startOtherFace(argc, argv);

  // Before anything else: either face would otherwise run with an unusable bundle.
  if (std::optional<std::string> error = platform::Bundle::MainError()) {
    const bool json = IsConsoleStart(early) && early.GetOption("json");
    std::fflush(stdout);
    // With --json the line goes to standard error only when asked for; the document says it.
    if (!json || early.GetOption("verbose")) std::cerr << "zova-fwupdate: " << *error << std::endl;
    if (json) {
      JsonReport report(
          JsonReport::CommandOf(early.GetOption("history"), early.GetOption("versioninfo")));
      report.SetError(json_error::kUnusableBundle, *error);
      report.Finish(1);
      WriteJsonDocument(report.Document());
    }
    return 1;
  }
  const platform::Bundle& bundle = platform::Bundle::Main();
  const std::string shortVersion = bundle.InfoString("CFBundleShortVersionString").value_or("0.0");
  const std::string bundleVersion = bundle.InfoString("CFBundleVersion").value_or("0");

  EnsureLogDirectory(services.logDirectory);
  const std::string logFilePath = services.logDirectory + kLogFileName;

  CommandLineOptions options;
  options.ParseParam(argc, const_cast<const char**>(argv));

  std::string helpText;
  if (options.GetOption("help", helpText)) {
    if (!services.showHelpAlert || !services.showHelpAlert(helpText)) {
      std::cout << helpText << std::endl;
    }
    return 0;
  }

  const bool silent = options.GetOption("silentupdate");
  const bool force = options.GetOption("force");
  const bool versionInfo = options.GetOption("versioninfo");
  const bool history = options.GetOption("history");
  if (silent || versionInfo || history) {
    if (!services.runConsole) return 1;
    return services.runConsole(ConsoleRequest{logFilePath, shortVersion, bundleVersion, force,
                                              versionInfo, history, options.GetOption("json"),
                                              options.GetOption("verbose")});
  }

  if (!services.runWindow) return 1;
  return services.runWindow(argc, argv);
}

}  // namespace zentrova::fwupdate::clifrontend
