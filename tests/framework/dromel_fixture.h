// The script machine's test fixture: a running machine with the built-in
// natives, a temporary disc, and programs assembled with the disc builder's
// assembler and loaded from that disc.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/script_binding.h"
#include "core/timefact.h"
#include "discbuild/dromel_build.h"
#include "framework/dromel.h"
#include "support/disc_support.h"

class DromelMachine : public testing::Test {
protected:
    void SetUp() override
    {
        DromelVirtualMachine::init();
        DromelGlobals::initClass();
        TimefactGlobals::initClass();
    }
    void TearDown() override
    {
        DromelVirtualMachine::kill();
        DromelVirtualMachine::scriptExceptionReporter = nullptr;
    }

    // Puts the program text on the disc as world\<name>.dromel.
    void addProgramText(const std::string& name, const std::string& text)
    {
        disc.addFile("world/" + name + ".dromel", text);
    }
    // Assembles the source onto the disc; the assembler's reason on failure.
    std::string addProgram(const std::string& name, const std::string& source)
    {
        std::string text, error;
        if (!assembleDromel(source, name, text, error))
            return error;
        addProgramText(name, text);
        return "";
    }
    // Creates and loads a program from the disc; the error, "" on success.
    std::string loadProgram(const std::string& name, const char* parent = "")
    {
        DynamicString error;
        DromelProgram* p = DromelVirtualMachine::createProgram(name.c_str(), parent, error);
        if (!p)
            return (const char*)error;
        if (!p->load(error))
            return (const char*)error;
        return "";
    }
    // Assembles and loads; fails the test when either fails.
    void load(const std::string& name, const std::string& source, const char* parent = "")
    {
        ASSERT_EQ(addProgram(name, source), "");
        ASSERT_EQ(loadProgram(name, parent), "");
    }
    // The address of an exported variable, as the machine holds it.
    static void* variable(const char* declaration)
    {
        const DromelExport* e = DromelVirtualMachine::findExport(declaration);
        EXPECT_TRUE(e && e->kind == DromelExport::eData) << declaration;
        return e ? (void*)(uintptr_t)(u32)e->value : nullptr;
    }
    static s32 intVariable(const char* declaration)
    {
        s32 v = 0;
        if (void* p = variable(declaration))
            memcpy(&v, p, 4);
        return v;
    }
    static f32 floatVariable(const char* declaration)
    {
        f32 v = 0;
        if (void* p = variable(declaration))
            memcpy(&v, p, 4);
        return v;
    }
    static std::string stringVariable(const char* declaration)
    {
        u32 word = 0;
        if (void* p = variable(declaration))
            memcpy(&word, p, 4);
        const char* text = scriptStringText(word);
        return text ? text : "<forged>";
    }
    // Runs the function to its end at once on a new thread; the result,
    // with the error in *error.
    static EProcessTickResult runFunction(const char* function, std::string* error = nullptr, int frameSize = 0)
    {
        DynamicString why;
        int index = DromelVirtualMachine::createThread(function, frameSize, DromelVirtualMachine::getProgram(1), why);
        if (index < 0) {
            if (error)
                *error = (const char*)why;
            return eProcessTickThreadError;
        }
        EProcessTickResult r = DromelVirtualMachine::processThreadSynchronously(index, why);
        if (error)
            *error = (const char*)why;
        if (r != eProcessTickCompleted)
            DromelVirtualMachine::killThread(index);
        return r;
    }

    CScopedDiscRoot disc;
};
