/*
 * The create functions wrap construction with autorelease. An AssetsManager owns a Manifest that
 * it builds with new.
 */
#include "engine/extension/AssetsManager.h"

namespace engine2d {
namespace extension {

Manifest* Manifest::create(const std::string& manifestUrl) {
  auto* manifest = new Manifest(manifestUrl);
  manifest->autorelease();
  return manifest;
}

AssetsManager* AssetsManager::create(const std::string& manifestUrl, const std::string& storagePath) {
  auto* manager = new AssetsManager(manifestUrl, storagePath);
  manager->autorelease();
  return manager;
}

AssetsManager::AssetsManager(const std::string& manifestUrl, const std::string& storagePath)
    : _localManifest(new Manifest(manifestUrl)), _storagePath(storagePath) {}

// This drops the reference that new gave the local manifest.
AssetsManager::~AssetsManager() { _localManifest->release(); }

}  // namespace extension
}  // namespace engine2d
