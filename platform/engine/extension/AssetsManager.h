#pragma once
// The asset classes as reference-counted engine objects: a manifest names where its file lies,
// and an asset manager holds its local manifest and storage folder. Nothing is downloaded.
#include <string>

#include "engine/Ref.h"

namespace engine2d {
namespace extension {

class Manifest : public Ref {
 public:
  static Manifest* create(const std::string& manifestUrl);
  explicit Manifest(const std::string& manifestUrl) : _manifestUrl(manifestUrl) {}
  const std::string& getManifestFileUrl() const { return _manifestUrl; }
  // Empty until a manifest file has been read.
  const std::string& getVersion() const { return _version; }
  bool isLoaded() const { return false; }

 private:
  std::string _manifestUrl;
  std::string _version;
};

class AssetsManager : public Ref {
 public:
  static AssetsManager* create(const std::string& manifestUrl, const std::string& storagePath);
  AssetsManager(const std::string& manifestUrl, const std::string& storagePath);
  ~AssetsManager() override;
  Manifest* getLocalManifest() const { return _localManifest; }
  const std::string& getStoragePath() const { return _storagePath; }

 private:
  Manifest* _localManifest;
  std::string _storagePath;
};

}  // namespace extension
}  // namespace engine2d
