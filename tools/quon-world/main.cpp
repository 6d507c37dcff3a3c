// quon-world: check a saved world, draw it as a map, or mend one tile. The commands are the
// rows of command.h; what each writes is in its row.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "log/standard_fds.h"
#include "stdout_end.h"

int main(int argc, char **argv) {
    // A file-size limit or a reader that has gone then fails the write with EFBIG or EPIPE,
    // which is reported and cleaned up after, instead of killing the tool midway.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    hold_standard_fds();
    const std::vector<std::string> args(argv + 1, argv + argc);
    Args parsed;
    const std::string error = parse_args(args, parsed);
    if (!error.empty()) {
        std::fprintf(stderr, "quon-world: %s\n%s\n", error.c_str(),
                     usage_hint(parsed.command).c_str());
        return 2;
    }
    if (parsed.version) {
        std::fputs(version_text().c_str(), stdout);
        return end_stdout(0);
    }
    if (parsed.help) {
        std::fputs(help_text(parsed.command).c_str(), stdout);
        return end_stdout(0);
    }
    return end_stdout(parsed.own.run(parsed));
}
