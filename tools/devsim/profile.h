// The products the simulator can play. A profile fixes what the device says
// about itself (identification, product number, firmware, LED names) and which
// parts of the protocol it implements.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

inline constexpr int kMaxChannels = 16;

// How a gain reply looks. The stabilised controllers' panels read the gain
// from character 3 ("G0,4"), the photosensor controller's from character 1
// ("G4").
enum class GainReply { WithSelector, Bare };

struct Profile {
    std::string name;
    std::string description;
    int channels = 1;         // LEDs announced in the identification line
    int productCode = 0;      // the "V1" reply
    int hardwareVersion = 3;  // the number between the "_" of "V0_3_2"
    int firmware = 106;       // the "V3" reply
    bool photosensor = false;
    bool stabiliser = false;  // "K:1,8,v" stabilisation and "K:1,7,1" calibration
    bool pulser = false;      // "O:" pulse trains
    bool stage = false;       // "H:" moves, "G:" jogs
    GainReply gainReply = GainReply::WithSelector;
    std::vector<std::string> ledNames;  // one per possible channel
    int startDac = 0;                   // power of every LED at power-up, 0..4095
};

std::optional<Profile> findProfile(std::string_view name);
const std::vector<Profile>& allProfiles();

// Sets the number of LEDs (1..16) and renames them from the profile's list.
void setChannelCount(Profile& profile, int channels);

}  // namespace devsim
