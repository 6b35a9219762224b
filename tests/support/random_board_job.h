// Random boards and scripts for the tests that hold a preview against the
// run it previews: small boards with every kind of message a scan meets,
// scripts with every statement and every way, FILE items inside and outside
// the board directory, new and existing, and now and then a fault a run
// must end on (a wrong statement, a damaged or missing file, a base out of
// step, a journal that is none, a wrong count of arguments).
#pragma once

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fixture {

struct RandomJob {
    // The board directory, and beside it a directory that FILE items reach
    // through "..".
    std::filesystem::path board, outside;
    // The command line after the program's name: usually the one script.
    std::vector<std::string> arguments;
    std::string script;
    // A file of the base was damaged or removed on purpose.
    bool damaged = false;
};

// Writes a job below `root`, which must exist and be empty.
RandomJob write_random_job(const std::filesystem::path& root, std::mt19937& random);

// Every regular file below `root`, by its path relative to it, with its
// bytes and permission bits; and every directory, with an empty value.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

}  // namespace fixture
