/*
 * Gathers the rows of the command files into one list, which find_command searches for an exact
 * name, case included.
 */
#include "command.h"

const std::vector<const Command *> &commands() {
    // Built on the first call, then shared by later ones.
    static const std::vector<const Command *> all = {&CHECK_COMMAND, &MAP_COMMAND, &CLEAR_COMMAND,
                                                     &PLANT_COMMAND};
    return all;
}

const Command *find_command(const std::string &name) {
    for (const Command *c : commands())
        if (name == c->name) return c;
    return nullptr;
}
