#pragma once
// The extension classes under `cc`: cc.ScrollView, cc.TableView, cc.TableViewCell, cc.Control,
// cc.AssetsManager and cc.Manifest. Their delegates, data sources, targets and the table view's
// create are hand-written (manual/extension).
#include <jsapi.h>

void register_all_engine2d_extension(JSContext* cx, JS::HandleObject global);
