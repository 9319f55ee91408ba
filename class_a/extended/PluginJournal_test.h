// The journal the test plug-ins write to: the test program defines and exports
// qelm_plugin_journal, and each module calls it with its name and the entry the controller
// called; the journal keeps "<plug-in name>.<entry>" ("a.init", "b.destroy").
#pragma once

#include <string>
#include <vector>

extern "C" void qelm_plugin_journal(const char* plugin, const char* entry);

namespace plugintest {

/// The entries journaled since the last `clearJournal`, in call order.
std::vector<std::string> journal();
void clearJournal();

/// The path of the test module built under that name ("a" gives ".../a.so").
std::string modulePath(const std::string& name);

/// Whether the dynamic loader still has the library mapped (asked without loading it).
bool isMapped(const std::string& path);

}  // namespace plugintest
