#!/usr/bin/env node
// Checks a plugin folder made for hosts that run native Linux plugins. The
// host vendor's validator knows only Windows and macOS and refuses the "linux"
// platform and "CodePathLin", so this check takes its place for them:
//   node scripts/check-linux-package.mjs <folder>/dev.keycam.camera.sdPlugin
// Exit status 0 when the folder passes; otherwise every problem is printed.
import { accessSync, constants, existsSync, openSync, readSync, closeSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';

function isElfExecutable(path) {
  const fd = openSync(path, 'r');
  try {
    const head = Buffer.alloc(4);
    readSync(fd, head, 0, 4, 0);
    return head.equals(Buffer.from([0x7f, 0x45, 0x4c, 0x46]));
  } finally {
    closeSync(fd);
  }
}

// The problems of the folder, as texts; none when it passes.
export function linuxPackageProblems(folder) {
  const problems = [];
  const manifestPath = join(folder, 'manifest.json');
  let manifest;
  try {
    manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
  } catch (error) {
    return [`manifest.json cannot be read: ${error.message}`];
  }
  const file = (relative) => existsSync(join(folder, relative));
  const image = (relative, what) => {
    for (const suffix of ['.png', '@2x.png']) {
      if (!file(relative + suffix)) problems.push(`${what}: ${relative}${suffix} is missing`);
    }
  };

  if (`${manifest.UUID}.sdPlugin` !== basename(folder)) problems.push(`folder name differs from UUID ${manifest.UUID}`);
  for (const key of ['Name', 'Author', 'Description', 'Category']) {
    if (typeof manifest[key] !== 'string' || manifest[key] === '') problems.push(`${key} is missing`);
  }
  if (!/^\d+(\.\d+){3}$/.test(manifest.Version ?? '')) problems.push(`Version is not four numbers: ${manifest.Version}`);
  if (!Number.isInteger(manifest.SDKVersion)) problems.push('SDKVersion is missing');

  const platforms = Array.isArray(manifest.OS) ? manifest.OS.map((os) => os?.Platform) : [];
  if (!platforms.includes('linux')) problems.push('OS names no "linux" platform, so the host would run it under Wine');

  // Linux hosts start CodePathLin, falling back to CodePath.
  const program = manifest.CodePathLin ?? manifest.CodePath;
  if (typeof program !== 'string' || program === '') {
    problems.push('neither CodePathLin nor CodePath names the executable');
  } else if (!file(program)) {
    problems.push(`the executable ${program} is missing`);
  } else {
    if (!isElfExecutable(join(folder, program))) problems.push(`${program} is no Linux (ELF) executable`);
    try {
      accessSync(join(folder, program), constants.X_OK);
    } catch {
      problems.push(`${program} is not executable`);
    }
  }
  for (const key of ['CodePath', 'CodePathWin', 'CodePathMac']) {
    if (manifest[key] !== undefined && !file(manifest[key])) problems.push(`${key} names a missing file: ${manifest[key]}`);
  }

  image(manifest.Icon, 'Icon');
  image(manifest.CategoryIcon, 'CategoryIcon');
  if (!Array.isArray(manifest.Actions) || manifest.Actions.length === 0) problems.push('no Actions');
  for (const action of manifest.Actions ?? []) {
    const what = `action ${action.UUID}`;
    if (typeof action.UUID !== 'string' || !action.UUID.startsWith(`${manifest.UUID}.`)) {
      problems.push(`${what}: UUID does not start with the plugin's`);
    }
    image(action.Icon, what);
    for (const state of action.States ?? []) image(state.Image, `${what} state`);
    if (action.PropertyInspectorPath && !file(action.PropertyInspectorPath)) {
      problems.push(`${what}: ${action.PropertyInspectorPath} is missing`);
    }
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: check-linux-package.mjs <plugin folder>');
    process.exit(2);
  }
  const problems = linuxPackageProblems(folder);
  for (const problem of problems) console.error(`${folder}: ${problem}`);
  if (problems.length === 0) console.log(`${folder}: passes the Linux package check`);
  process.exit(problems.length === 0 ? 0 : 1);
}
