#pragma once
// The director: one per process. Owns the scheduler and the event dispatcher, holds the game
// window and the running scene, and runs one frame per mainLoop() call.
#include <chrono>
#include <functional>
#include <vector>

#include "engine/Math3D.h"
#include "engine/Types.h"

namespace engine2d {

class ActionManager;
class EventDispatcher;
class Renderer;
class GLView;
class Scene;
class Scheduler;
class WorkerPool;

enum class MATRIX_STACK_TYPE { MATRIX_STACK_MODELVIEW = 0, MATRIX_STACK_PROJECTION = 1, MATRIX_STACK_TEXTURE = 2 };

class Director {
 public:
  static Director* getInstance();

  GLView* getOpenGLView() const { return _openGLView; }
  // Retains the view; its input goes to this director's event dispatcher.
  void setOpenGLView(GLView* view);

  // Seconds between frames; the application's run loop paces itself at it.
  virtual void setAnimationInterval(double interval);
  double getAnimationInterval() const { return _animationInterval; }
  // While stopped, frames neither tick the scheduler nor draw.
  void stopAnimation();
  void startAnimation();
  bool isAnimating() const { return !_invalid; }
  // A paused director draws but does not tick the scheduler.
  void pause();
  void resume();
  bool isPaused() const { return _paused; }

  Scheduler* getScheduler() const { return _scheduler; }
  // Retains the scheduler.
  void setScheduler(Scheduler* scheduler);
  EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
  // Runs the actions of every node; ticked by the scheduler while it has actions.
  ActionManager* getActionManager() const { return _actionManager; }
  // The engine's threads for background work: made with the director, joined at every restart
  // and end, closed at the process's exit.
  WorkerPool* getWorkerPool();

  // The first scene. It becomes the running scene at the start of the next frame. While the
  // placeholder scene runs (or waits to run) it replaces that one instead. False, changing
  // nothing, when another scene already runs or waits: that takes replaceScene.
  bool runWithScene(Scene* scene);
  // A scene that only holds the window until the game's own first one (a wait screen): the
  // game's runWithScene replaces it, once. Forgotten then or once it stops running; not retained.
  void setPlaceholderScene(Scene* scene);
  // The next frame exits the running scene and enters this one.
  void replaceScene(Scene* scene);
  Scene* getRunningScene() const { return _runningScene; }

  // At the end of the frame: drop the scene, the schedules and the listeners, and send the
  // script host its restart event.
  void restart();
  // The same at once, for work run between the frame's steps (a request handed to the engine
  // thread) that must see the new runtime when it goes on. Not from a scheduled callback or a
  // node's own code: what the restart drops would be freed under them.
  void restartNow();
  // At the end of the frame: drop everything and close the window; the run loop then returns.
  void end();
  // Runs once, on the engine thread, when the next frame has been drawn and before it is shown
  // (screen capture reads the finished frame there). Without a window it runs at the same point.
  void runAfterNextDraw(std::function<void()> callback);
  bool isEnded() const { return _ended; }

  // One frame: ticks the scheduler with the time since the previous frame, switches scenes,
  // clears the window, drains the autorelease pool and writes out what the frame wrote to the
  // standard output; or carries out a pending end or restart.
  void mainLoop();

  void setClearColor(const Color4F& color) { _clearColor = color; }
  const Color4F& getClearColor() const { return _clearColor; }
  float getDeltaTime() const { return _deltaTime; }
  unsigned int getTotalFrames() const { return _totalFrames; }

  // Size of the design area (the window's frame when no design resolution was set; zero with
  // no window).
  // Drawing: the render queue every frame's visit fills, and the matrix stacks. Each frame
  // starts with an identity model-view and an orthographic projection of the design area
  // (origin bottom-left, one unit per design point).
  Renderer* getRenderer();
  void pushMatrix(MATRIX_STACK_TYPE type);
  // The bottom matrix of a stack is never popped.
  void popMatrix(MATRIX_STACK_TYPE type);
  void loadIdentityMatrix(MATRIX_STACK_TYPE type);
  void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
  void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
  const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
  std::size_t getMatrixStackDepth(MATRIX_STACK_TYPE type) const;

  Size getWinSize() const;
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  // View coordinates (origin top-left) to GL coordinates (origin bottom-left) and back.
  Vec2 convertToGL(const Vec2& uiPoint) const;
  Vec2 convertToUI(const Vec2& glPoint) const;

 protected:
  Director();
  virtual ~Director();

 private:
  friend class Application;
  void drawScene();
  void setNextScene();
  // Exits, cleans up and drops the running and the pending scene.
  void dropScenes();
  void purgeDirector();
  void restartDirector();
  void calculateDeltaTime();
  void renderRunningScene();
  std::vector<Mat4>& stack(MATRIX_STACK_TYPE type) { return _matrixStacks[static_cast<int>(type) % 3]; }

  Scheduler* _scheduler = nullptr;
  EventDispatcher* _eventDispatcher = nullptr;
  ActionManager* _actionManager = nullptr;
  WorkerPool* _workerPool = nullptr;
  GLView* _openGLView = nullptr;
  Scene* _runningScene = nullptr;
  Scene* _nextScene = nullptr;
  Scene* _placeholderScene = nullptr;  // null, _runningScene or _nextScene
  double _animationInterval = 1.0 / 60.0;
  bool _invalid = false;
  bool _paused = false;
  bool _purgeNextLoop = false;
  bool _restartNextLoop = false;
  bool _ended = false;
  bool _nextDeltaTimeZero = true;
  float _deltaTime = 0.f;
  unsigned int _totalFrames = 0;
  std::chrono::steady_clock::time_point _lastUpdate;
  Color4F _clearColor{0.f, 0.f, 0.f, 1.f};
  std::vector<std::function<void()>> _afterDraw;  // run once after the next draw
  Renderer* _renderer = nullptr;
  std::vector<Mat4> _matrixStacks[3] = {{Mat4()}, {Mat4()}, {Mat4()}};
};

}  // namespace engine2d
