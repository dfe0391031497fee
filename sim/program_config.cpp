/*
 * Gathers the network settings and, where needed, a numbered table list in one vector and returns
 * the result of a single writeSettings() call.
 */
#include "program_config.h"

#include "service_sim_wire.h"
#include "text/ini_file.h"

namespace velmora::sim {

bool writeProgramConfig(const std::filesystem::path& programDir, const std::string& serviceUrl,
                        const std::string& feedUrl, const std::string& caValue,
                        const std::vector<TableInfo>& tables) {
    IniFile ini(programDir / "pz.ini");
    std::vector<IniSetting> settings{{"net", "service", serviceUrl},
                                     {"net", "feed1", feedUrl},
                                     {"net", "feed2", feedUrl},
                                     {"net", "ca", caValue}};
    // Table1 alone decides whether the file already has a list.
    if (ini.readSetting("Table", "Table1").empty()) {
        for (std::size_t i = 0; i < tables.size(); ++i) {
            // Keys count from 1, so tables[0] becomes Table1, the key tested above.
            settings.push_back({"Table", "Table" + std::to_string(i + 1),
                                "{\"Name\":" + jsonString(tables[i].name) +
                                    ",\"Subscr\":" + jsonString(tables[i].key) + "}"});
        }
    }
    return ini.writeSettings(settings);
}

}  // namespace velmora::sim
