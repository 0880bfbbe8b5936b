/*
 * Finds the CNC model and G-code dialect the options ask for, and reads a program with that
 * dialect on a worker thread the stop can cut short. dialectOf builds on namedModel, and either
 * can leave a reason in `why`.
 */
#include "program_reading.h"

#include "local_files.h"
#include "project_commands.h"
#include "shown_text.h"

#include "cnc_dialect.h"

#include <exception>
#include <thread>

namespace cli {

std::optional<cncsys::CncSysConfig> namedModel(const Options& o, std::string& why)
{
    if (o.cncModel.empty())
        return std::nullopt;
    const std::string path = definitionsPath(o);
    // Readability is checked first, so that an unreadable definitions file is named with its
    // reason rather than merely found to lack the model.
    if (const auto unreadable = unreadableFile(path)) {
        why = "cannot read the CNC definitions " + shownPath(path) + ": " + *unreadable;
        return std::nullopt;
    }
    cncsys::CncSysConfigTable definitions;
    definitions.Load(path, cncsys::CncSysConfigTable::kSystems);
    const cncsys::CncSysConfig* model = modelNamed(definitions, o.cncModel, why);
    if (!model)
        return std::nullopt;
    return *model;
}

std::optional<gcode::Dialect> dialectOf(const Options& o, std::string& why)
{
    gcode::Dialect dialect;
    if (!o.cncModel.empty()) {
        const auto model = namedModel(o, why);
        if (!model)
            return std::nullopt;
        dialect = gcode::dialectFor(*model);
    }
    // Only a positive --rapid-rate replaces the dialect's own.
    if (o.rapidRateMmPerMin > 0)
        dialect.rapidRateMmPerMin = static_cast<double>(o.rapidRateMmPerMin);
    return dialect;
}

std::optional<gcode::Program>
readUnlessStopped(std::string_view text, const gcode::Dialect& dialect, const platform::Event& stop)
{
    if (stop.isSet())
        return std::nullopt;
    gcode::ReadControl control;
    platform::Event done;
    std::optional<gcode::Program> program;
    std::exception_ptr failure;
    std::thread reader([&] {
        try {
            program = gcode::readProgram(text, dialect, &control);
        } catch (...) {
            failure = std::current_exception();
        }
        done.set();
    });
    const platform::Event* const events[] = {&done, &stop};
    // Any event but done, the first one, asks the reader to stop. The join waits either way, so
    // the references the thread holds stay valid.
    if (platform::waitAny(events, -1) != 0)
        control.stop = true;
    reader.join();
    // A failure of the read is thrown again on the caller's thread.
    if (failure)
        std::rethrow_exception(failure);
    if (stop.isSet())
        return std::nullopt;
    return program;
}

} // namespace cli
