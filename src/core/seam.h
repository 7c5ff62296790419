// Seams: the few places where a library reaches one that comes after it in
// the order of src/layers.txt. The earlier library declares what it needs,
// an interface or a table of functions, behind a TSeam; the later library
// that provides it installs it at start-up, in its own install function
// (installWorldSeams, installGameBaseSeams, ...), which the program calls
// before anything else runs (game/game_seams.h); src/layers.txt lists every
// seam, and tools/check_layers.sh holds the sources to that list.
//
// A seam is a global, declared with the library's other seams in one header
// (core/core_hooks.h, platform/platform_hooks.h, ...). Most seams are made
// with a default: the answers the earlier library gives while no later
// library is there (its own tests, a tool that links only it), so that a
// call site just calls: gSeam->call(). Using a seam that has no default
// (the script machine's declarations, the renderer's state) before it is
// installed is fatal, naming it and the library that installs it.
#pragma once

class CSeam {
public:
    CSeam(const char* name, const char* installer);

    const char* getName() const { return name; }
    // The library whose start-up installs the seam.
    const char* getInstaller() const { return installer; }
    virtual bool isInstalled() const = 0;

    // Every seam of the program, the one made last first.
    static CSeam* getFirst() { return first; }
    CSeam* getNext() const { return next; }

protected:
    // Fatal: the seam is used before its library installed it.
    [[noreturn]] void missing() const;

private:
    const char* name;
    const char* installer;
    CSeam* next;
    static CSeam* first;
};

template <typename T>
class TSeam : public CSeam {
public:
    // fallback: the answers while nothing is installed; null makes a use
    // before the installation fatal.
    TSeam(const char* name, const char* installer, T* fallback = nullptr)
        : CSeam(name, installer), fallback(fallback)
    {
    }

    // The installed object stays the higher library's; null uninstalls, and
    // the default answers again.
    void install(T* object) { target = object; }
    // Whether the later library installed the seam (the default does not
    // count).
    bool isInstalled() const override { return target != nullptr; }

    // The installed object, else the default.
    T* get() const
    {
        if (target)
            return target;
        if (!fallback)
            missing();
        return fallback;
    }
    T* operator->() const { return get(); }

private:
    // A seam is a global: zero before any constructor runs, so that an
    // installation never meets a seam not yet made.
    T* target;
    T* fallback;
};

// Fatal, naming the first one, when a seam of the program is not
// installed: the program calls it once every library has installed its
// seams, so that a missing one stops the start rather than a later frame.
void requireSeams();
