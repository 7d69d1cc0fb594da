#!/usr/bin/env node
// Runs the Khronos glTF validator on .glb and .gltf files (a .gltf's .bin and
// pictures are read from beside it, as a viewer would).
//   node tools/validate_gltf.js FILE...
// Exits 0 when every file has no error and no warning, 1 when one has (its
// messages are printed), 77 when the validator is not installed (scripts/setup
// puts it in build-tools/node_modules; TERRAVANE_GLTF_VALIDATOR names another
// copy of the package's folder).
'use strict';
const fs = require('fs');
const path = require('path');

const MISSING = 77;
const packageFolder = process.env.TERRAVANE_GLTF_VALIDATOR ||
    path.join(__dirname, '..', 'build-tools', 'node_modules', 'gltf-validator');
let validator;
try {
  validator = require(packageFolder);
} catch (error) {
  console.error(`validate_gltf: the glTF validator is not installed (${packageFolder}); run scripts/setup`);
  process.exit(MISSING);
}

async function validate(file) {
  const folder = path.dirname(file);
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 100,
    externalResourceFunction: (uri) => new Promise((resolve, reject) => {
      fs.readFile(path.join(folder, decodeURIComponent(uri)), (error, data) => {
        if (error) reject(error.toString()); else resolve(new Uint8Array(data));
      });
    }),
  });
  const issues = report.issues;
  console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ${issues.numInfos} infos, ` +
              `${issues.numHints} hints (glTF-Validator ${report.validatorVersion})`);
  for (const m of issues.messages) {
    if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
  }
  return issues.numErrors === 0 && issues.numWarnings === 0;
}

(async () => {
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error('usage: node tools/validate_gltf.js FILE...');
    process.exit(2);
  }
  let valid = true;
  for (const file of files) {
    try {
      if (!(await validate(file))) valid = false;
    } catch (error) {
      console.log(`${file}: cannot be validated: ${error}`);
      valid = false;
    }
  }
  process.exit(valid ? 0 : 1);
})();
