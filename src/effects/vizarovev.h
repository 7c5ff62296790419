// The effects system: effects started, moved and stopped by name.
#pragma once

class CVizarovev {
public:
    static void init();
    static void kill();
    static bool isInitialised();

private:
    static bool initialised;
};
