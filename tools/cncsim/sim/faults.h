#pragma once

// Faults the simulated CNC can be told to commit, for tests and demos.

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace cncsim {

struct Faults {
    int dropRequestPercent = 0; // requests ignored as if never received
    int dropReplyPercent = 0;   // replies to block reads and writes built but not sent
    int damagePercent = 0;      // serial envelopes sent with a flipped byte
    int delayMs = 0;            // every reply waits this long (late when beyond the wait)
    bool answerTwice = false;   // every reply is sent twice
    std::map<int, int> errorFor; // TFFC command (extended: 6300 + sub-code) -> result code
    std::uint32_t seed = 1;

    // Parses "CMD=CODE" (code decimal or 0x hex); false when malformed.
    bool addError(const std::string& rule);
};

// A seeded source of the percentage draws.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : m_engine(seed) {}
    bool roll(int percent)
    {
        return percent > 0 && std::uniform_int_distribution<int>(0, 99)(m_engine) < percent;
    }

private:
    std::mt19937 m_engine;
};

} // namespace cncsim
