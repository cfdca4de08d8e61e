// A state directory, a home and a real update server for runs of the built launcher
// that are killed, starved or fed bad bytes. PEL_HARDENING_RUNS sets how many runs a
// test makes (the long mode raises it) and PEL_HARDENING_SEED replays one sequence.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/helpers/hardening/child_process.h"
#include "tests/helpers/hardening/release_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

namespace pel::test {

int hardeningRuns(int ciDefault);

class HardeningTest : public ::testing::Test {
protected:
    HardeningTest();

    std::filesystem::path state() const { return temp / "state"; }
    std::filesystem::path home() const { return temp / "home"; }
    std::vector<std::string> installArguments() const;

    // Publishes the game release made from `tag` as the server's current one.
    nlohmann::json publishGame(const std::string& tag, int packs, std::uint64_t packBytes);

    // Body bytes the requests logged since the last clearRequests() asked for:
    // the manifest's whole answer, and for each object its size less the range start.
    std::uint64_t requestedBytes(const nlohmann::json& manifest) const;

    // A uniformly drawn delay in [0, limit].
    std::chrono::microseconds randomDelay(std::chrono::microseconds limit);

    TempDir temp;
    TempDir tree;
    UpdateServer server;
    std::mt19937_64 random;
    std::uint64_t seed;
};

}  // namespace pel::test
