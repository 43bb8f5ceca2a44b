// A stand-in for a lighting desk or a pad: a MIDI client with one output port
// that sends what it is told. Each line read from standard input is a message
// in hex bytes ("90 3c 64"); "wait NAME" waits (up to ten seconds) until a
// port whose name holds NAME is listed as an input, i.e. the program is
// listening; "sleep MS" waits. Prints "ok" after each line.
//   midisend alsa|jack CLIENTNAME
#include <RtMidi.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: midisend alsa|jack CLIENTNAME\n";
        return 2;
    }
    const RtMidi::Api api = std::string(argv[1]) == "alsa" ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
    try {
        RtMidiOut out(api, argv[2]);
        out.openVirtualPort("out");
        RtMidiIn lister(api, std::string(argv[2]) + " lister");
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string first;
            if (!(words >> first))
                continue;
            if (first == "wait") {
                std::string name;
                words >> name;
                bool found = false;
                for (int i = 0; i < 200 && !found; ++i) {
                    RtMidiOut probe(api, std::string(argv[2]) + " probe");
                    for (unsigned p = 0; p < probe.getPortCount(); ++p)
                        found = found || probe.getPortName(p).find(name) != std::string::npos;
                    if (!found)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                std::cout << (found ? "ok" : "timeout") << std::endl;
                continue;
            }
            if (first == "sleep") {
                int ms = 0;
                words >> ms;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                std::cout << "ok" << std::endl;
                continue;
            }
            std::vector<unsigned char> bytes;
            std::istringstream all(line);
            std::string hex;
            while (all >> hex)
                bytes.push_back(static_cast<unsigned char>(std::stoul(hex, nullptr, 16)));
            out.sendMessage(&bytes);
            std::cout << "ok" << std::endl;
        }
    } catch (const RtMidiError &e) {
        std::cerr << "midisend: " << e.getMessage() << "\n";
        return 1;
    }
    return 0;
}
