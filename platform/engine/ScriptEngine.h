#pragma once
// The engine's view of a script host: the interface the host implements, the records the engine
// hands it with each event, and the manager that owns the installed host.
#include <string>
#include <vector>

namespace engine2d {

class Ref;
class Node;
class Component;
class Touch;
class Event;

// Event types carried by EngineScriptEvent::type.
enum : int {
  kScriptEventNode = 0,        // data: NativeEventData (node life cycle)
  kScriptEventTouch = 4,       // data: TouchEventData
  kScriptEventTouches = 5,     // data: TouchesEventData
  kScriptEventComponent = 10,  // data: NativeEventData (component life cycle)
  kScriptEventRestart = 11,    // data: null; the host restarts its runtime
};

// Node actions (NativeEventData::action for kScriptEventNode).
enum : int {
  kNodeOnEnter = 0,
  kNodeOnExit = 1,
  kNodeOnEnterTransitionDidFinish = 2,
  kNodeOnExitTransitionDidStart = 3,
  kNodeOnCleanup = 4,
};

// Component actions (NativeEventData::action for kScriptEventComponent).
enum : int {
  kComponentOnEnter = 0,
  kComponentOnExit = 1,
  kComponentOnUpdate = 2,
};

// Touch actions (TouchEventData / TouchesEventData::action).
enum : int {
  kTouchActionBegan = 0,
  kTouchActionMoved = 1,
  kTouchActionEnded = 2,
  kTouchActionCancelled = 3,
};

struct EngineScriptEvent {
  int type;
  void* data;
};

struct NativeEventData {
  void* nativeObject;  // the Node or Component
  int* action;
};

struct TouchEventData {
  int action;
  void* nativeListener;
  Touch* touch;
  Event* event;
};

struct TouchesEventData {
  int action;
  void* nativeListener;
  const std::vector<Touch*>* touches;
  Event* event;
};

// The script host as the engine sees it. The engine calls these on its own thread.
class ScriptEngineProtocol {
 public:
  ScriptEngineProtocol() = default;
  ScriptEngineProtocol(const ScriptEngineProtocol&) = delete;
  ScriptEngineProtocol& operator=(const ScriptEngineProtocol&) = delete;
  virtual ~ScriptEngineProtocol() = default;

  // Which kind of host this is.
  virtual int getEngineKind() = 0;
  // A Ref is being destroyed: drop whatever script object stands for it.
  virtual void unbindNativeObject(Ref* native) = 0;
  // Handler-id bookkeeping; this engine keeps none.
  virtual void removeScriptHandler(int handler) { (void)handler; }
  virtual int reallocateScriptHandler(int handler) { return handler; }
  // Entries for script text, a script file and a global function by name; a host may leave them
  // empty.
  virtual int noopEntry5(const char* argument) { (void)argument; return 0; }
  virtual int noopEntry6(const char* argument) { (void)argument; return 0; }
  virtual int noopEntry7(const char* argument) { (void)argument; return 0; }
  // Node, touch, touches, component and restart events (see kScriptEvent*). Returns 0 or 1.
  virtual int dispatchScriptEvent(EngineScriptEvent* event) = 0;
  // Assertion hook: answers whether the host handled it.
  virtual bool noopEntry9(const char* message) { (void)message; return false; }
  // Set by script natives that call an engine life-cycle operation themselves, so the engine
  // does not echo that same event back to the script.
  virtual void setEngineFlag(bool value) = 0;
  virtual bool getEngineFlag() = 0;
  // Configuration text handed to the scripts.
  virtual bool parseConfig(int type, const std::string& text) { (void)type; (void)text; return false; }
};

// Owns the installed script host. While a host is installed every dying Ref is reported to it.
class ScriptEngineManager {
 public:
  static ScriptEngineManager* getInstance();
  // Deletes the manager and, with it, the installed host.
  static void destroyInstance();

  ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
  // Installs a host, deleting the previous one. Installing the host already installed does
  // nothing.
  void setScriptEngine(ScriptEngineProtocol* engine);
  // Deletes the installed host (if any) and stops reporting dying Refs.
  void removeScriptEngine();

  // Life-cycle notifications from the node tree. When the host's engine flag is set the event
  // came from the script itself: the flag is cleared and nothing is sent. Return the host's
  // answer, or 0 when nothing was sent.
  static int sendNodeEventToScript(Node* node, int action);
  static int sendComponentEventToScript(Component* component, int action);
  // A single restart event to the installed host.
  static int sendRestartEventToScript();

 private:
  ScriptEngineManager() = default;
  ~ScriptEngineManager();
  ScriptEngineProtocol* _scriptEngine = nullptr;
};

}  // namespace engine2d
