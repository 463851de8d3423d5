#include "engine/Director.h"

#include "engine/ActionManager.h"
#include "engine/Application.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/HeapPolicy.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/ScriptEngine.h"
#include "engine/WorkerPool.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/GLStateCache.h"

#include <GL/glew.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace engine2d {

Director* Director::getInstance() {
  // Lives for the whole process: nodes, listeners and services keep its scheduler.
  static Director* director = new Director();
  return director;
}

Director::Director()
    : _scheduler(new Scheduler()),
      _eventDispatcher(new EventDispatcher()),
      _actionManager(new ActionManager(_scheduler)),
      _workerPool(new WorkerPool()) {}

Director::~Director() {
  // First: closing the pool lets running work hand its completions to the scheduler.
  delete _workerPool;
  dropScenes();
  if (_openGLView) _openGLView->release();
  _actionManager->release();
  _eventDispatcher->release();
  _scheduler->release();
}

namespace {
// Closes the pool when the process exits: registered when the pool is first asked for, so it runs
// before the statics that existed by then go (the pool's tasks may use them). Work still running
// at the close's bound cannot see its cancellation: the process ends here, with the exit status
// it was given, so that no later exit handler or static's end runs under that work.
void closeWorkerPoolAtExit(int status, void*) {
  if (Director::getInstance()->getWorkerPool()->close()) return;
  std::fflush(nullptr);
  ::_exit(status);
}
}  // namespace

WorkerPool* Director::getWorkerPool() {
  static const bool closedAtExit = ::on_exit(&closeWorkerPoolAtExit, nullptr) == 0;
  (void)closedAtExit;
  return _workerPool;
}

void Director::setOpenGLView(GLView* view) {
  if (view == _openGLView) return;
  if (view) keepLargeBlocksInTheHeap();  // before the first frame
  if (view) view->retain();
  if (_openGLView) _openGLView->release();
  _openGLView = view;
}

void Director::setAnimationInterval(double interval) {
  _animationInterval = interval;
  if (Application* app = Application::getInstance()) app->setAnimationInterval(interval);
}

void Director::stopAnimation() { _invalid = true; }

void Director::startAnimation() {
  _invalid = false;
  // The time spent stopped is not a frame's worth of game time.
  _nextDeltaTimeZero = true;
  if (Application* app = Application::getInstance()) app->setAnimationInterval(_animationInterval);
}

void Director::pause() { _paused = true; }

void Director::resume() {
  if (!_paused) return;
  _paused = false;
  _nextDeltaTimeZero = true;
}

void Director::setScheduler(Scheduler* scheduler) {
  if (!scheduler || scheduler == _scheduler) return;
  scheduler->retain();
  _scheduler->release();
  _scheduler = scheduler;
}

bool Director::runWithScene(Scene* scene) {
  if (!scene) return false;
  if (_placeholderScene && (_placeholderScene == _runningScene || _placeholderScene == _nextScene)) {
    // The placeholder gives way once: a second first scene in the same frame is refused.
    _placeholderScene = nullptr;
    replaceScene(scene);
    return true;
  }
  if (_runningScene || _nextScene) return false;
  scene->retain();
  _nextScene = scene;
  _ended = false;
  startAnimation();
  return true;
}

void Director::setPlaceholderScene(Scene* scene) { _placeholderScene = scene; }

void Director::replaceScene(Scene* scene) {
  if (!scene) return;
  if (!_runningScene && !_nextScene) {
    runWithScene(scene);
    return;
  }
  if (scene == _nextScene) return;
  scene->retain();
  if (_nextScene) {
    if (_nextScene == _placeholderScene) _placeholderScene = nullptr;
    _nextScene->release();
  }
  _nextScene = scene;
}

void Director::restart() { _restartNextLoop = true; }

void Director::restartNow() {
  _restartNextLoop = false;
  restartDirector();
}
void Director::end() { _purgeNextLoop = true; }

void Director::calculateDeltaTime() {
  const auto now = std::chrono::steady_clock::now();
  if (_nextDeltaTimeZero) {
    _deltaTime = 0.f;
    _nextDeltaTimeZero = false;
  } else {
    _deltaTime = std::chrono::duration<float>(now - _lastUpdate).count();
    if (_deltaTime < 0.f) _deltaTime = 0.f;
  }
  _lastUpdate = now;
}

void Director::setNextScene() {
  Scene* next = _nextScene;
  _nextScene = nullptr;
  if (_runningScene) {
    Scene* old = _runningScene;
    _runningScene = nullptr;
    if (old == _placeholderScene) _placeholderScene = nullptr;
    old->onExitTransitionDidStart();
    old->onExit();
    old->cleanup();
    old->release();
  }
  _runningScene = next;  // keeps the reference taken when it was handed over
  _runningScene->onEnter();
  _runningScene->onEnterTransitionDidFinish();
}

void Director::drawScene() {
  calculateDeltaTime();
  if (_openGLView) _openGLView->pollEvents();
  if (!_paused) _scheduler->update(_deltaTime);
  if (_nextScene) setNextScene();
  if (_openGLView) _openGLView->clear(_clearColor);
  if (_runningScene && _openGLView && _openGLView->isOpenGLReady()) renderRunningScene();
  if (!_afterDraw.empty()) {
    // Callbacks may ask for the frame after this one.
    std::vector<std::function<void()>> due;
    due.swap(_afterDraw);
    for (auto& callback : due) callback();
  }
  if (_openGLView) _openGLView->swapBuffers();
  ++_totalFrames;
}

Renderer* Director::getRenderer() {
  if (!_renderer) _renderer = new Renderer();
  return _renderer;
}

void Director::renderRunningScene() {
  if (!GL::ensureReady()) return;
  // The design area's place in the frame (top-left origin) as a GL viewport (bottom-left).
  const Rect& vp = _openGLView->getViewPortRect();
  const float zoom = _openGLView->getFrameScale();
  const float frameHeight = _openGLView->getFrameSize().height;
  glViewport(static_cast<GLint>(vp.origin.x * zoom), static_cast<GLint>((frameHeight - vp.origin.y - vp.size.height) * zoom),
             static_cast<GLsizei>(vp.size.width * zoom), static_cast<GLsizei>(vp.size.height * zoom));
  const Size win = getWinSize();
  Mat4 ortho;
  ortho.m[0] = 2.f / win.width;
  ortho.m[5] = 2.f / win.height;
  ortho.m[10] = -1.f / 1024.f;
  ortho.m[12] = -1.f;
  ortho.m[13] = -1.f;
  for (auto& s : _matrixStacks) s.assign(1, Mat4());
  stack(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION)[0] = ortho;
  Renderer* renderer = getRenderer();
  _runningScene->visit(renderer, Mat4::IDENTITY, 0);
  renderer->render();
}

void Director::pushMatrix(MATRIX_STACK_TYPE type) {
  auto& s = stack(type);
  s.push_back(s.back());
}

void Director::popMatrix(MATRIX_STACK_TYPE type) {
  auto& s = stack(type);
  if (s.size() > 1) s.pop_back();
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type) { stack(type).back().setIdentity(); }
void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) { stack(type).back() = mat; }
void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) {
  auto& top = stack(type).back();
  top = top * mat;
}
const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const {
  return _matrixStacks[static_cast<int>(type) % 3].back();
}
std::size_t Director::getMatrixStackDepth(MATRIX_STACK_TYPE type) const {
  return _matrixStacks[static_cast<int>(type) % 3].size();
}

void Director::runAfterNextDraw(std::function<void()> callback) {
  if (callback) _afterDraw.push_back(std::move(callback));
}

void Director::mainLoop() {
  if (_purgeNextLoop) {
    _purgeNextLoop = false;
    purgeDirector();
  } else if (_restartNextLoop) {
    _restartNextLoop = false;
    restartDirector();
  } else if (!_invalid) {
    drawScene();
  }
  PoolManager::drain();
  // What the frame wrote to the standard output leaves in one write: a line a request (each
  // XMLHttpRequest open writes one) flushed on its own was a system call per request.
  std::fflush(stdout);
}

void Director::dropScenes() {
  _placeholderScene = nullptr;
  if (_runningScene) {
    Scene* scene = _runningScene;
    _runningScene = nullptr;
    if (scene->isRunning()) {
      scene->onExitTransitionDidStart();
      scene->onExit();
    }
    scene->cleanup();
    scene->release();
  }
  if (_nextScene) {
    _nextScene->release();
    _nextScene = nullptr;
  }
}

void Director::purgeDirector() {
  // Nothing started in the background outlives the end; what it holds is released here.
  getWorkerPool()->join();
  dropScenes();
  stopAnimation();
  _actionManager->removeAllActions();
  _scheduler->unscheduleAll();
  _eventDispatcher->removeAllEventListeners();
  PoolManager::drain();
  if (_renderer) _renderer->clearQueue();
  if (_openGLView) {
    // GL objects of the closing window's context go with it.
    GL::contextWillBeDestroyed();
    _openGLView->end();
    setOpenGLView(nullptr);
  }
  _ended = true;
}

void Director::restartDirector() {
  // Everything the old scripts scheduled or listened to refers to the runtime being replaced; so
  // does the work they started in the background.
  getWorkerPool()->join();
  dropScenes();
  _actionManager->removeAllActions();
  _scheduler->unscheduleAll();
  _eventDispatcher->removeAllEventListeners();
  PoolManager::drain();
  startAnimation();
  ScriptEngineManager::sendRestartEventToScript();
}

Size Director::getWinSize() const {
  return _openGLView ? _openGLView->getDesignResolutionSize() : Size::ZERO;
}

Size Director::getVisibleSize() const {
  return _openGLView ? _openGLView->getVisibleSize() : Size::ZERO;
}

Vec2 Director::getVisibleOrigin() const {
  return _openGLView ? _openGLView->getVisibleOrigin() : Vec2::ZERO;
}

Vec2 Director::convertToGL(const Vec2& uiPoint) const {
  return Vec2(uiPoint.x, getWinSize().height - uiPoint.y);
}

Vec2 Director::convertToUI(const Vec2& glPoint) const {
  return Vec2(glPoint.x, getWinSize().height - glPoint.y);
}

}  // namespace engine2d
