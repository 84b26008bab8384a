/*
 * Builds a fixed table of product profiles on first use and looks entries up by name. Each entry
 * starts from Profile's defaults, sets what it needs and gets its LED names from its own
 * wavelengths plus fillers out of a shared list. Callers receive either the shared read-only table
 * or a copy of one entry, and it is the copy that setChannelCount adjusts.
 */
#include "tools/devsim/profile.h"

#include <algorithm>

namespace devsim {
namespace {

// Wavelengths in nm, the way the hardware-definition panel asks for LED names
// ("405,308", without the word LED).
const std::vector<std::string> kWavelengths = {"365", "385", "405", "420", "445", "470",
                                               "505", "530", "555", "590", "617", "630",
                                               "660", "735", "850", "940"};

// Keeps the given names in front and fills up from kWavelengths, skipping names already there,
// until kMaxChannels are reached. {"455"} takes 15 fillers, so "940" no longer fits; {"405",
// "470", "530", "630"} are all in the list, so the other 12 fill it exactly. The list must hold at
// least 16 distinct names for a full result.
std::vector<std::string> namesStartingWith(std::vector<std::string> first) {
    for (const auto& name : kWavelengths) {
        if (first.size() >= static_cast<std::size_t>(kMaxChannels)) break;
        if (std::find(first.begin(), first.end(), name) == first.end()) first.push_back(name);
    }
    return first;
}

std::vector<Profile> makeProfiles() {
    std::vector<Profile> p;
    {
        Profile k;
        k.name = "korvalis";
        k.description = "stabilised single-channel controller with photosensor";
        k.channels = 1;
        k.productCode = 1;
        k.photosensor = true;
        k.stabiliser = true;
        k.ledNames = namesStartingWith({"455"});
        p.push_back(k);
        // Starts as a copy of the entry above, so channels, photosensor and stabiliser carry over,
        // and a later change to k reaches this one too.
        Profile d = k;
        d.name = "dovra";
        d.description = "stabilised single-channel controller (DOVRA work panel)";
        d.productCode = 2;
        d.ledNames = namesStartingWith({"470"});
        p.push_back(d);
    }
    {
        Profile m;
        m.name = "marvoth";
        m.description = "controller with photosensor";
        m.channels = 1;
        m.productCode = 3;
        m.photosensor = true;
        m.stabiliser = true;
        m.gainReply = GainReply::Bare;
        m.ledNames = namesStartingWith({"525"});
        p.push_back(m);
    }
    {
        Profile d;
        d.name = "dinamic";
        d.description = "multi-LED controller, LED rows built from the channel count";
        d.channels = 4;
        d.productCode = 4;
        d.ledNames = namesStartingWith({"405", "470", "530", "630"});
        p.push_back(d);
    }
    {
        Profile pe;
        pe.name = "pelar";
        pe.description = "three-channel source driven by 10-bit intensities";
        pe.channels = 3;
        pe.productCode = 7;
        pe.ledNames = namesStartingWith({"460", "530", "630"});
        p.push_back(pe);
    }
    {
        Profile v;
        v.name = "vantor";
        v.description = "pulser";
        v.channels = 1;
        v.productCode = 8;
        v.pulser = true;
        v.ledNames = namesStartingWith({"850"});
        p.push_back(v);
    }
    {
        Profile s;
        s.name = "spectra";
        s.description = "two-LED source for spectrometer runs";
        s.channels = 2;
        s.productCode = 9;
        s.ledNames = namesStartingWith({"405", "530"});
        p.push_back(s);
    }
    {
        Profile s;
        s.name = "scan";
        s.description = "light source with XY stage and sensor for irradiance maps";
        s.channels = 1;
        s.productCode = 10;
        s.stage = true;
        s.ledNames = namesStartingWith({"565"});
        // The map shows a beam without first switching an LED on.
        s.startDac = 4095;
        p.push_back(s);
    }
    return p;
}

}  // namespace

// Built once, at the first call, and kept until the program ends, so references to entries stay
// valid.
const std::vector<Profile>& allProfiles() {
    static const std::vector<Profile> profiles = makeProfiles();
    return profiles;
}

// Matches the exact spelling, including case, and returns a copy: changing it leaves the table as
// it was.
std::optional<Profile> findProfile(std::string_view name) {
    for (const auto& profile : allProfiles())
        if (profile.name == name) return profile;
    return std::nullopt;
}

// Out-of-range counts are pulled in: 0 becomes 1 and 20 becomes 16. The name list needs no change,
// because table entries already carry a name for each of the 16 channels.
void setChannelCount(Profile& profile, int channels) {
    profile.channels = std::clamp(channels, 1, kMaxChannels);
}

}  // namespace devsim
