/*
 * Builds a looping wave animation as signed bytes and writes it out as a 24-byte header followed
 * by the raw samples. makeWaterWaves() reads gridSize and frameCount and replaces samples, so both
 * must be set before it runs.
 */
#include "world/water_writer.h"

#include <math.h>
#include <string.h>

namespace {

void putWord(std::vector<u8>& out, u32 v)
{
    // The lowest byte goes first whatever the host's byte order: 0x11223344 is written as 44 33 22
    // 11.
    for (int i = 0; i < 4; i++)
        out.push_back((u8)(v >> (8 * i)));
}

}   // namespace

void writeWaterFile(std::vector<u8>& out, const SWaterSource& water)
{
    out.insert(out.end(), {'W', 'D', 'F', '2'});
    putWord(out, water.framesPerSecond);
    putWord(out, water.seconds);
    putWord(out, water.frameCount);
    putWord(out, water.gridSize);
    u32 scale;
    // The float's bit pattern is stored; converting the value to an integer would turn 0.01 into
    // 0.
    memcpy(&scale, &water.heightScale, 4);
    putWord(out, scale);
    out.insert(out.end(), (const u8*)water.samples.data(), (const u8*)water.samples.data() + water.samples.size());
}

void makeWaterWaves(SWaterSource& water, int waveCount, int amplitude, u32 seed)
{
    const int n = (int)water.gridSize, frames = (int)water.frameCount;
    struct Wave {
        int kx, kz, cycles;   // whole periods over the grid and over the frames
        float phase;
    };
    std::vector<Wave> waves;
    // A seed gives the same waves again as long as the four draws per wave keep their order.
    u32 state = seed;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFF;
    };
    for (int i = 0; i < waveCount; i++) {
        Wave w;
        w.kx = 1 + (int)(next() % 3);
        w.kz = (int)(next() % 4) - 1;
        w.cycles = 1 + (int)(next() % 2);
        w.phase = (float)next() / 65536.0f * 6.2831853f;
        waves.push_back(w);
    }
    water.samples.assign((size_t)frames * n * n, 0);
    // Each sine stays within 1, so this share bounds the sum: 4 waves at amplitude 100 get 25
    // each. No waves gives a flat surface and avoids dividing by zero.
    const float scale = waveCount > 0 ? (float)amplitude / waveCount : 0.0f;
    for (int f = 0; f < frames; f++) {
        for (int z = 0; z < n; z++) {
            for (int x = 0; x < n; x++) {
                float h = 0.0f;
                for (const Wave& w : waves) {
                    const float a = 6.2831853f * ((float)(w.kx * x + w.kz * z) / n + (float)(w.cycles * f) / frames);
                    h += sinf(a + w.phase);
                }
                water.samples[((size_t)f * n + z) * n + x] = (s8)lrintf(h * scale);
            }
        }
    }
}
