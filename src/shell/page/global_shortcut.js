// Page-side interface of the global shortcut service: window.tressio.globalShortcut.
// Every operation goes through the bridge, where the page-script permissions decide.
(function () {
  'use strict';
  var tressio = window.tressio;
  if (!tressio || typeof tressio.invoke !== 'function') {
    return;
  }

  function call(operation, args) {
    return tressio.invoke('global_shortcut.' + operation, args || {});
  }

  tressio.globalShortcut = Object.freeze({
    register: function (shortcut) {
      return call('register', { shortcut: shortcut });
    },
    registerAll: function (shortcuts) {
      return call('register_all', { shortcuts: shortcuts });
    },
    unregister: function (shortcut) {
      return call('unregister', { shortcut: shortcut });
    },
    unregisterAll: function () {
      return call('unregister_all');
    },
    isRegistered: function (shortcut) {
      return call('is_registered', { shortcut: shortcut });
    }
  });
})();
