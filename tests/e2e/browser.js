// Drives Debian's chromium through playwright-core for the end-to-end tests.
// Reads commands from standard input, one per line, and answers each with one
// line on standard output, "ok <wall-clock ms> [detail]" or "error <message>":
//   open URL          load the control page in a phone-sized touch page
//   images            natural sizes of the two arrow pictures: "ok T 110x110 150x150"
//   tap up|down [N]   tap the arrow N times (default 1), as fast as possible:
//                     "ok T <ms when the first tap began> <page address after>"
//   quit
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

async function main() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'cv-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    hasTouch: true,
    isMobile: true,
    viewport: { width: 360, height: 640 },
  });
  const page = context.pages()[0] || await context.newPage();
  const reply = (text) => process.stdout.write(text + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  try {
    for await (const line of lines) {
      const [command, ...args] = line.trim().split(/\s+/);
      try {
        if (command === 'open') {
          await page.goto(args[0], { waitUntil: 'load', timeout: 10000 });
          reply(`ok ${Date.now()}`);
        } else if (command === 'images') {
          const sizes = await page.$$eval('img', (imgs) =>
            imgs.map((i) => (i.complete ? `${i.naturalWidth}x${i.naturalHeight}` : 'unloaded')));
          reply(`ok ${Date.now()} ${sizes.join(' ')}`);
        } else if (command === 'tap') {
          const selector = args[0] === 'up' ? 'a[href="1.html"] img' : 'a[href="2.html"] img';
          const count = Number(args[1] || 1);
          // The position is found once; the taps themselves are plain touch
          // events, so several of them fit well inside one timer period.
          const box = await page.locator(selector).boundingBox({ timeout: 5000 });
          if (!box) throw new Error(`no ${args[0]} arrow on the page`);
          const x = box.x + box.width / 2;
          const y = box.y + box.height / 2;
          const started = Date.now();
          for (let i = 0; i < count; i++) await page.touchscreen.tap(x, y);
          reply(`ok ${Date.now()} ${started} ${page.url()}`);
        } else if (command === 'quit') {
          break;
        } else {
          reply(`error unknown command ${command}`);
        }
      } catch (e) {
        reply(`error ${String(e.message).split('\n')[0]}`);
      }
    }
  } finally {
    lines.close();
    await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0)).catch((e) => {
  process.stdout.write(`error ${String(e.message).split('\n')[0]}\n`);
  process.exit(1);
});
