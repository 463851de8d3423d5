// Runs before main.js; a game's shared helpers (cc.p, cc.Menu.create, ...) go here. This one needs none.
