/*
 * Runs one MIDI byte stream through the parser twice, once whole and once in small chunks, and
 * requires the same outcomes in the same order. The first four input bytes choose the mapping, the
 * cue count and the chunk size; the rest is the stream. Along the way each delivered message, and
 * the command interpreted from it, is checked against its permitted ranges.
 */
#include "midiprotocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The settings and the list's length come from the first bytes, so the
// fuzzer reaches every channel, device and format choice.
midi::Mapping MappingFor(const uint8_t *choice)
{
    midi::Mapping m;
    m.channel = choice[0] % 17;
    // Gives -1 to 127: a first byte of 127 yields 126, 0, 3 and so on, wrapping past the top.
    for (int i = 0; i < midi::NoteCommandCount; ++i)
        m.notes[i] = (choice[1] + i * 3) % 129 - 1;
    m.programSelects = choice[2] & 1;
    // Bit 0 is already used for programSelects, so the device comes from the other seven, folded
    // into 0 to 111.
    m.mscDevice = (choice[2] >> 1) % 112;
    m.mscFormat = (choice[0] & 0x80) ? 0x7F : 0x10;
    return m;
}

std::vector<std::string> Outcomes(const uint8_t *data, size_t size, size_t chunk, const midi::Mapping &mapping,
                                  int cueCount)
{
    std::vector<std::string> seen;
    // A fresh parser for each call, so no half-read message carries over from one way of cutting
    // to the other.
    midi::StreamParser parser;
    const auto deliver = [&](const midi::Message &message) {
        Check(message.sysEx.size() <= midi::MaxSysExBytes);
        Check(message.type == midi::Message::Type::SysEx || message.type == midi::Message::Type::TruncatedSysEx ||
              (message.channel >= 1 && message.channel <= 16 && message.data1 < 128 && message.data2 < 128));
        const midi::Outcome o = midi::Interpret(message, mapping, cueCount);
        Check((o.verdict == midi::Outcome::Verdict::Taken) == o.command.has_value());
        if (o.command) {
            const midi::CommandKind kind = o.command->kind;
            // Cue numbers start at 1, so with a cueCount of 0 neither of these commands may appear
            // at all.
            if (kind == midi::CommandKind::Select || kind == midi::CommandKind::GoCue)
                Check(o.command->cue >= 1 && o.command->cue <= cueCount);
            else
                Check(o.command->cue == 0);
        }
        seen.push_back(std::to_string(int(o.verdict)) + ":" + o.text);
    };
    // The last chunk may be shorter. A chunk of 0 would never advance.
    for (size_t at = 0; at < size; at += chunk)
        parser.feed(data + at, std::min(chunk, size - at), deliver);
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const midi::Mapping mapping = MappingFor(data);
    const int cueCount = data[3] % 40;
    // From 1 to 7 bytes; a fourth byte of 45 gives 5 cues and chunks of 4.
    const size_t chunk = 1 + data[3] % 7;
    data += 4;
    size -= 4;
    // However a port cuts the stream, the same messages come out.
    Check(Outcomes(data, size, size == 0 ? 1 : size, mapping, cueCount) == Outcomes(data, size, chunk, mapping, cueCount));
    return 0;
}
