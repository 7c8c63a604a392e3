/*
 * Keeps one process-wide table from personality name to factory, filled by the NKSIM_PERSONALITY
 * registrations during static initialization and read by name afterwards; it also gives
 * HttpRequest its case-insensitive header lookups.
 */
#include "tests/sim/personality.h"

#include <cctype>
#include <map>

#include "tests/sim/codec.h"

namespace nksim {

namespace {

std::map<std::string, PersonalityFactory>& Registry()
{
    // A function-local static is built on first use, so a registration running during another
    // file's static initialization never finds the map unconstructed.
    static std::map<std::string, PersonalityFactory> registry;
    return registry;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const
{
    // An empty header value and an absent header both give "", so callers that must tell them
    // apart use HasHeader.
    for (const auto& h : headers)
        if (EqualsNoCase(h.first, name))
            return h.second;
    return "";
}

bool HttpRequest::HasHeader(const std::string& name) const
{
    for (const auto& h : headers)
        if (EqualsNoCase(h.first, name))
            return true;
    return false;
}

bool RegisterPersonality(const std::string& name, PersonalityFactory factory)
{
    // emplace keeps the first factory under a name; registering the same name again returns false
    // and changes nothing.
    return Registry().emplace(name, std::move(factory)).second;
}

std::unique_ptr<Personality> MakePersonality(const std::string& name)
{
    auto it = Registry().find(name);
    // An unknown name gives nullptr rather than failing, so callers must check the result, as
    // ztweb's Start does.
    return it == Registry().end() ? nullptr : it->second();
}

std::vector<std::string> PersonalityNames()
{
    std::vector<std::string> names;
    for (const auto& e : Registry())
        names.push_back(e.first);
    return names;
}

}  // namespace nksim
