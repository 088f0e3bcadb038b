// The update page's rules, run against the page itself (page_test_runner.py).
(function () {
  var MB = 1048576;
  var SUFFIX = '，请重试或前往官网下载。';
  var RUNNING = window.__versions.running, NEWER = window.__versions.newer;  // the build's

  function $(id) { return document.getElementById(id); }
  function style(element) { return getComputedStyle(element); }
  function byClass(name) { return document.querySelector('.' + name); }
  function eq(actual, expected, what) {
    var a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a !== e) throw new Error(what + ': ' + a + ', expected ' + e);
  }
  // Lets the page's promise callbacks run (its timers are held by the stub).
  async function settle() { for (var i = 0; i < 10; i++) await null; }
  function emit(name, payload) { window.__test.emit(name, payload); }

  // What the user sees of the page's state.
  function seen() {
    return {
      now: $('btnNow').textContent, nowEnabled: !$('btnNow').disabled,
      quit: style($('btnQuit')).display !== 'none', progress: style($('progressWrap')).display,
      tip: $('tip').textContent, tipClass: $('tip').className
    };
  }
  var OFFERED = { now: '立即更新', nowEnabled: true, quit: true, progress: 'none',
                  tip: '检测到新版本，建议更新后继续使用。', tipClass: 'tip' };
  var DOWNLOADING = { now: '下载中…', nowEnabled: false, quit: false, progress: 'block',
                      tip: '正在下载更新包，请保持网络连接…', tipClass: 'tip' };
  function failed(message) {
    return { now: '重试', nowEnabled: true, quit: true, progress: 'block', tip: message + SUFFIX, tipClass: 'tip error' };
  }

  async function startDownload() {
    $('btnNow').click();
    await settle();
    eq(seen(), DOWNLOADING, 'after the click');
  }

  window.__pageCases = {
    'document': async function () {
      eq([document.documentElement.lang, document.characterSet, document.title],
         ['zh-CN', 'UTF-8', 'Velkor · 发现新版本'], 'document');
      var named = [];
      document.querySelectorAll('body *').forEach(function (e) {
        if (e.className || e.id) named.push(e.tagName.toLowerCase() + (e.className ? '.' + e.className : '') + (e.id ? '#' + e.id : ''));
      });
      eq(named, ['div.hero', 'div.logo', 'div.hero-title', 'div.hero-sub', 'div.body', 'div.ver-row',
                 'span.ver-new#verNew', 'span.ver-cur#verCur', 'div.notes#notes', 'div.progress-wrap#progressWrap',
                 'div.bar', 'div.fill#fill', 'div.progress-row', 'b#percent', 'span#speed', 'div.tip#tip',
                 'div.actions', 'button.primary#btnNow', 'button#btnQuit'], 'elements in order');
      var texts = ['logo', 'hero-title', 'hero-sub'].map(function (c) { return byClass(c).textContent; })
          .concat(['verNew', 'verCur', 'notes', 'percent', 'speed', 'btnQuit'].map(function (id) { return $(id).textContent; }));
      eq(texts, ['V', '发现新版本', 'Velkor 桌面端 · 更新后自动重启', 'v—', '当前 v—', '', '0%', '准备下载…', '退出'],
         'initial texts');
      eq(seen(), OFFERED, 'the offered state');
      eq($('fill').getBoundingClientRect().width, 0, 'fill width');
      eq(window.__test.registered, ['upd:init', 'upd:progress', 'upd:ready', 'upd:installing', 'upd:error'],
         'listeners in order');
      eq(window.__test.errors, [], 'script errors');
    },

    'styles': async function () {
      var body = style(document.body);
      eq([body.fontFamily, body.backgroundColor, body.color, body.display, body.flexDirection, body.webkitUserSelect],
         ['-apple-system, "PingFang SC", "Microsoft YaHei", "Segoe UI", sans-serif', 'rgb(244, 246, 250)',
          'rgb(31, 41, 55)', 'flex', 'column', 'none'], 'body');
      eq(document.body.getBoundingClientRect().height, innerHeight, 'body height');
      var hero = style(byClass('hero'));
      eq([hero.backgroundImage, hero.color, hero.padding, hero.display, hero.alignItems, hero.gap],
         ['linear-gradient(135deg, rgb(12, 43, 39) 0%, rgb(15, 92, 80) 60%, rgb(20, 163, 127) 100%)',
          'rgb(255, 255, 255)', '26px 28px 22px', 'flex', 'center', '14px'], 'hero');
      var logo = style(byClass('logo'));
      eq([logo.width, logo.height, logo.flexShrink, logo.borderRadius, logo.backgroundColor, logo.color,
          logo.fontSize, logo.fontWeight, logo.boxShadow],
         ['54px', '54px', '0', '14px', 'rgb(255, 255, 255)', 'rgb(15, 118, 110)', '28px', '900',
          'rgba(0, 0, 0, 0.18) 0px 6px 18px 0px'], 'logo');
      var letter = byClass('logo').getBoundingClientRect(), range = document.createRange();
      range.selectNodeContents(byClass('logo'));
      var glyph = range.getBoundingClientRect();
      eq(Math.round((glyph.left + glyph.right) / 2 - (letter.left + letter.right) / 2) === 0 &&
         Math.abs((glyph.top + glyph.bottom) / 2 - (letter.top + letter.bottom) / 2) <= 1, true, 'letter centred');
      var title = style(byClass('hero-title')), sub = style(byClass('hero-sub'));
      eq([title.fontSize, title.fontWeight, title.letterSpacing, sub.fontSize, sub.opacity, sub.marginTop],
         ['19px', '700', '0.5px', '12px', '0.85', '4px'], 'hero texts');
      var main = style(byClass('body'));
      eq([main.flexGrow, main.padding, main.display, main.flexDirection], ['1', '22px 28px', 'flex', 'column'], 'body block');
      var row = style(byClass('ver-row'));
      eq([row.display, row.alignItems, row.gap, row.marginBottom], ['flex', 'baseline', '10px', '14px'], 'version row');
      eq([style($('verNew')).fontSize, style($('verNew')).fontWeight, style($('verNew')).color,
          style($('verCur')).fontSize, style($('verCur')).color],
         ['15px', '700', 'rgb(15, 118, 110)', '12px', 'rgb(138, 148, 166)'], 'versions');
      var notes = style($('notes'));
      eq([notes.flexGrow, notes.minHeight, notes.maxHeight, notes.overflowY, notes.backgroundColor, notes.border,
          notes.borderRadius, notes.padding, notes.fontSize, notes.lineHeight, notes.color, notes.whiteSpace],
         ['1', '90px', '210px', 'auto', 'rgb(255, 255, 255)', '1px solid rgb(228, 232, 238)', '9px', '13px 15px',
          '12.5px', '22.5px', 'rgb(75, 90, 109)', 'pre-wrap'], 'notes');
      eq([style($('progressWrap')).marginTop, style($('progressWrap')).display], ['16px', 'none'], 'progress block');
      $('progressWrap').style.display = 'block';
      var bar = style(byClass('bar')), fill = style($('fill'));
      eq([bar.height, bar.borderRadius, bar.backgroundColor, bar.overflow], ['10px', '6px', 'rgb(227, 233, 243)', 'hidden'], 'bar');
      eq([fill.height, fill.borderRadius, fill.backgroundImage, fill.transition],
         ['10px', '6px', 'linear-gradient(90deg, rgb(15, 118, 110), rgb(52, 211, 166))', 'width 0.2s ease-out'], 'fill');
      var progressRow = style(byClass('progress-row'));
      eq([progressRow.display, progressRow.justifyContent, progressRow.marginTop, progressRow.fontSize, progressRow.color,
          style($('percent')).color],
         ['flex', 'space-between', '7px', '11.5px', 'rgb(124, 135, 154)', 'rgb(15, 118, 110)'], 'progress row');
      var tip = style($('tip'));
      eq([tip.fontSize, tip.color, Math.round(parseFloat(tip.lineHeight) * 10) / 10, tip.marginTop],
         ['12px', 'rgb(138, 148, 166)', 19.2, '14px'], 'tip');  // line height 1.6
      $('tip').className = 'tip error';
      eq(style($('tip')).color, 'rgb(197, 48, 48)', 'error tip');
      var actions = style(byClass('actions'));
      eq([actions.display, actions.gap, actions.justifyContent, actions.marginTop], ['flex', '10px', 'flex-end', '18px'], 'actions');
      var quit = style($('btnQuit')), now = style($('btnNow'));
      eq([quit.minWidth, quit.padding, quit.borderRadius, quit.fontSize, quit.border, quit.backgroundColor, quit.color,
          quit.cursor, quit.transition, quit.transitionProperty],
         ['100px', '9px 20px', '7px', '13px', '1px solid rgb(213, 219, 228)', 'rgb(255, 255, 255)', 'rgb(59, 71, 85)',
          'pointer', '0.15s', 'all'], 'button');
      eq([now.backgroundColor, now.borderColor, now.color, now.fontWeight],
         ['rgb(15, 118, 110)', 'rgb(15, 118, 110)', 'rgb(255, 255, 255)', '600'], 'primary button');
      $('btnNow').style.transition = 'none';  // the rule's value, not a step of its animation
      $('btnNow').disabled = true;
      eq([style($('btnNow')).opacity, style($('btnNow')).cursor], ['0.5', 'not-allowed'], 'disabled button');
    },

    'sizes and speeds': async function () {
      var sizes = [[512, '512 B'], [0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '2 KB'], [2560, '3 KB'],
                   [1048575, '1024 KB'], [MB, '1.0 MB'], [5.5 * MB, '5.5 MB'], [1.25 * MB, '1.3 MB'],
                   ['abc', '0 B'], [undefined, '0 B'], [null, '0 B'], ['2048', '2 KB']];
      eq(sizes.map(function (c) { return formatSize(c[0]); }), sizes.map(function (c) { return c[1]; }), 'formatSize');
      var speeds = [[1023.5, '1024 B/s'], [1024, '1 KB/s'], [2 * MB, '2.0 MB/s'], [0.5, '1 B/s'], [512.4, '512 B/s'],
                    [0, '0 B/s'], [1536, '2 KB/s'], [NaN, '0 B/s'], [1.25 * MB, '1.3 MB/s']];
      eq(speeds.map(function (c) { return formatSpeed(c[0]); }), speeds.map(function (c) { return c[1]; }), 'formatSpeed');
    },

    'init': async function () {
      emit('upd:init', { current: RUNNING, notes: '  修复问题\n第二行  很长的一行', size: 5, version: NEWER });
      eq([$('verNew').textContent, $('verCur').textContent, $('notes').textContent],
         ['v' + NEWER, '当前 v' + RUNNING, '  修复问题\n第二行  很长的一行'], 'texts');
      var markup = '<b>粗体</b><img src="x" onerror="window.__markup = 1">';
      emit('upd:init', { current: RUNNING, notes: markup, size: 0, version: 'v2' });
      await settle();
      eq([$('notes').textContent, $('notes').children.length, window.__markup, $('verNew').textContent],
         [markup, 0, undefined, 'vv2'], 'notes as plain text');
      [{ current: RUNNING, notes: '', version: NEWER }, { current: RUNNING, version: NEWER }].forEach(function (p) {
        emit('upd:init', p);
        eq($('notes').textContent, '本次更新包含体验优化与问题修复。', 'fallback notes for ' + JSON.stringify(p));
      });
      eq(seen(), OFFERED, 'init changes only texts');
    },

    // The window comes into sight once its page has drawn: the update it was opened for is
    // there from the first frame, and "upd:init" after the load still has the last word.
    'given update': async function () {
      eq([$('verNew').textContent, $('verCur').textContent, $('notes').textContent],
         ['v9.9.9', '当前 v1.0.0', '先到的说明'], 'texts before any event');
      eq(window.__test.registered[0], 'upd:init', 'still listening');
      emit('upd:init', { current: RUNNING, notes: '新', size: 5, version: NEWER });
      eq([$('verNew').textContent, $('notes').textContent], ['v' + NEWER, '新'], 'texts after upd:init');
    },

    'init without an update': async function () {
      emit('upd:init', {});
      eq([$('verNew').textContent, $('verCur').textContent, $('notes').textContent],
         ['v—', '当前 v—', '本次更新包含体验优化与问题修复。'], 'texts');
    },

    'progress': async function () {
      var cases = [
        [{ percent: 45, received: 1536, total: 5.5 * MB, speed: 2 * MB }, '45%', '2 KB / 5.5 MB · 2.0 MB/s'],
        [{ percent: 150, received: MB, total: MB, speed: 0 }, '100%', '1.0 MB / 1.0 MB'],
        [{ percent: 'abc', received: 512, total: MB, speed: null }, '0%', '512 B / 1.0 MB'],
        [{ percent: -3, received: 512, total: 0, speed: 1024 }, '0%', '已下载 512 B'],
        [{ percent: 7, received: 1048575 }, '7%', '已下载 1024 KB'],
        [{ percent: 8, received: 100, total: 1000, speed: 1023.5 }, '8%', '100 B / 1000 B · 1024 B/s']
      ];
      cases.forEach(function (c) {
        emit('upd:progress', c[0]);
        eq([$('percent').textContent, $('fill').style.width, $('speed').textContent], [c[1], c[1], c[2]], JSON.stringify(c[0]));
      });
      var offeredButShown = Object.assign({}, OFFERED, { progress: 'block' });
      eq(seen(), offeredButShown, 'progress changes only texts and shows the block');
    },

    'download refused, then retried': async function () {
      await startDownload();
      eq(window.__test.calls, ['upd_start'], 'calls');
      emit('upd:progress', { percent: 10, received: 1024, total: 10240, speed: 2048 });
      eq($('speed').textContent, '1 KB / 10 KB · 2 KB/s', 'progress while start is pending');
      window.__test.answerStart({ ok: false, error: '磁盘已满' });
      await settle();
      eq(seen(), failed('磁盘已满'), 'after the refusal');
      await startDownload();
      eq(window.__test.calls, ['upd_start', 'upd_start'], 'calls');
      var missing = [{ ok: false }, { ok: false, error: '' }, { ok: 'yes', error: '' }, { error: 'x', ok: 1 }];
      for (var i = 0; i < missing.length; i++) {
        window.__test.answerStart(missing[i]);
        await settle();
        eq(seen(), failed(missing[i].error || '更新下载失败'), JSON.stringify(missing[i]));
        await startDownload();
      }
    },

    'answers that change nothing': async function () {
      var answers = [{ ok: true, downloading: true }, { ok: true, ready: true }, null, undefined, false];
      for (var i = 0; i < answers.length; i++) {
        await startDownload();
        window.__test.answerStart(answers[i]);
        await settle();
        eq(seen(), DOWNLOADING, 'answer ' + JSON.stringify(answers[i]));
        emit('upd:error', { message: 'reset' });
      }
      await startDownload();
      window.__test.rejectStart('Command upd_start not found');
      await settle();
      eq(seen(), DOWNLOADING, 'a rejected start');
    },

    'download error event': async function () {
      await startDownload();
      emit('upd:error', { message: 'HTTP 404 Not Found' });
      eq(seen(), failed('HTTP 404 Not Found'), 'after upd:error');
      [null, undefined, {}, { message: '' }].forEach(function (payload) {
        emit('upd:error', payload);
        eq(seen(), failed('更新下载失败'), 'upd:error with ' + JSON.stringify(payload));
      });
      await startDownload();
      eq(window.__test.calls, ['upd_start', 'upd_start'], 'the retry starts a new download');
    },

    'error event while offered': async function () {
      emit('upd:error', { message: '下载被中断' });
      eq(seen(), failed('下载被中断'), 'after upd:error');
    },

    'ready, then installing': async function () {
      await startDownload();
      emit('upd:progress', { percent: 99, received: 99, total: 100, speed: 1 });
      emit('upd:progress', { percent: 100, received: 100, total: 100, speed: 0 });
      emit('upd:ready', { version: NEWER });
      eq(seen(), { now: '正在安装…', nowEnabled: false, quit: false, progress: 'block',
                   tip: '下载完成，正在启动安装程序…', tipClass: 'tip' }, 'after upd:ready');
      eq([$('fill').style.width, $('percent').textContent, $('speed').textContent], ['100%', '100%', '下载完成'], 'progress');
      eq(window.__test.timers.map(function (t) { return t.delay; }), [1200], 'one timer of 1200 ms');
      eq(window.__test.calls, ['upd_start'], 'install waits for the timer');
      window.__test.runTimers();
      window.__test.runTimers();
      eq(window.__test.calls, ['upd_start', 'upd_install'], 'install called once');
      emit('upd:installing', {});
      eq([$('tip').textContent, $('tip').className, $('speed').textContent],
         ['正在安装更新，程序将自动重启…', 'tip', '安装中…'], 'after upd:installing');
      eq([$('btnNow').textContent, $('btnNow').disabled], ['正在安装…', true], 'the button stays');
    },

    'installing keeps the tip class': async function () {
      emit('upd:error', { message: 'x' });
      emit('upd:installing', {});
      eq([$('tip').textContent, $('tip').className], ['正在安装更新，程序将自动重启…', 'tip error'], 'tip');
    },

    'quit': async function () {
      $('btnQuit').click();
      eq(window.__test.calls, ['upd_quit'], 'calls');
    },

    'without-api': async function () {
      eq([window.__VELKOR_DESKTOP__, typeof window.tamselUpdate], [true, 'undefined'], 'marker and update API');
      eq(window.__test.errors.length, 1, 'the script stops at its first use of the API');
      $('btnNow').click();
      eq(seen(), OFFERED, 'the page keeps its initial state');
      eq([$('verNew').textContent, $('notes').textContent], ['v—', ''], 'texts');
    },

    'own-api': async function () {
      eq([window.__VELKOR_DESKTOP__, window.tamselUpdate === window.__test.ownApi], [true, true],
         'marker, and the update API the page had');
      $('btnNow').click();
      await settle();
      eq(window.__test.calls, ['own onInit', 'own onProgress', 'own onReady', 'own onInstalling', 'own onError',
                               'own start'], 'the page used its own update API');
      eq(window.__test.registered, [], 'nothing listens through the page API');
    },

    // The program's update API itself, beyond what the page uses of it.
    'open site': async function () {
      await window.tamselUpdate.openSite();
      eq(window.__test.calls, ['upd_open_site'], 'calls');
    }
  };
})();
