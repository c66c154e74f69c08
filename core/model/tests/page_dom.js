// A small document object model for the site's pages, enough to run
// times.js as a browser would and to show what a page shows afterwards.
//
//   node page_dom.js [--errors] TIMES_JS PAGE...
//
// Each page is parsed (as the site's pages are written: every element
// closed but the void ones), times.js is run over it, and the page is
// written back, pages separated by a line "\f". The <noscript> elements are
// left out: with script on they show nothing. With --errors, what is
// written instead is the text of each error line (class "error-text") as
// the page holds it, one line of UTF-8 in hex each.
"use strict";
const fs = require("fs");
const vm = require("vm");

const VOID = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);
const RAW = new Set(["script", "style"]);
const NAMED = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

function decode(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);/g, (all, name) => {
    if (name[0] === "#")
      return String.fromCodePoint(name[1] === "x" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10));
    return Object.prototype.hasOwnProperty.call(NAMED, name) ? NAMED[name] : all;
  });
}

class Text {
  constructor(data) { this.nodeType = 3; this.data = data; this.parentNode = null; }
  get textContent() { return this.data; }
}

class Comment {
  constructor(data) { this.nodeType = 8; this.data = data; this.parentNode = null; }
  get textContent() { return ""; }
}

class Doctype {
  constructor(text) { this.nodeType = 10; this.text = text; this.parentNode = null; }
  get textContent() { return ""; }
}

class Element {
  constructor(tag) { this.nodeType = 1; this.tagName = tag; this.attrs = []; this.childNodes = []; this.parentNode = null; }
  getAttribute(name) { const a = this.attrs.find((x) => x[0] === name); return a ? a[1] : null; }
  hasAttribute(name) { return this.getAttribute(name) !== null; }
  setAttribute(name, value) {
    const a = this.attrs.find((x) => x[0] === name);
    if (a) a[1] = String(value); else this.attrs.push([name, String(value)]);
  }
  removeAttribute(name) { this.attrs = this.attrs.filter((x) => x[0] !== name); }
  get className() { return this.getAttribute("class") || ""; }
  set className(value) { this.setAttribute("class", value); }
  get id() { return this.getAttribute("id") || ""; }
  get children() { return this.childNodes.filter((n) => n.nodeType === 1); }
  get textContent() { return this.childNodes.map((n) => n.textContent).join(""); }
  set textContent(text) {
    for (const n of this.childNodes) n.parentNode = null;
    this.childNodes = [];
    if (String(text) !== "") this.appendChild(new Text(String(text)));
  }
  appendChild(node) {
    if (node.parentNode) node.parentNode.childNodes.splice(node.parentNode.childNodes.indexOf(node), 1);
    node.parentNode = this;
    this.childNodes.push(node);
    return node;
  }
  replaceWith(nodes) {
    const siblings = this.parentNode.childNodes, at = siblings.indexOf(this);
    for (const n of nodes) n.parentNode = this.parentNode;
    siblings.splice(at, 1, ...nodes);
    this.parentNode = null;
  }
  set outerHTML(html) { this.replaceWith(parse(String(html)).childNodes.slice()); }
  insertAdjacentHTML(where, html) {
    if (where !== "afterend") throw new Error("insertAdjacentHTML " + where);
    const siblings = this.parentNode.childNodes, nodes = parse(String(html)).childNodes.slice();
    for (const n of nodes) n.parentNode = this.parentNode;
    siblings.splice(siblings.indexOf(this) + 1, 0, ...nodes);
  }
  // Simple selectors only: tag, .class, #id, [attribute], and those joined.
  matches(selector) {
    const parts = selector.match(/^([a-z0-9]*)((?:\.[\w-]+|#[\w-]+|\[[\w-]+\])*)$/);
    if (!parts) throw new Error("selector " + selector);
    if (parts[1] && parts[1] !== this.tagName) return false;
    for (const p of parts[2].match(/\.[\w-]+|#[\w-]+|\[[\w-]+\]/g) || []) {
      if (p[0] === "." && !this.className.split(/\s+/).includes(p.slice(1))) return false;
      if (p[0] === "#" && this.id !== p.slice(1)) return false;
      if (p[0] === "[" && !this.hasAttribute(p.slice(1, -1))) return false;
    }
    return true;
  }
  querySelectorAll(selector) {
    const found = [];
    const walk = (node) => {
      for (const n of node.children) {
        if (n.matches(selector)) found.push(n);
        walk(n);
      }
    };
    walk(this);
    return found;
  }
  querySelector(selector) { return this.querySelectorAll(selector)[0] || null; }
}

function parse(html) {
  const root = new Element("#root");
  let open = root, at = 0;
  const tag = /<([a-zA-Z][a-zA-Z0-9]*)((?:\s+[^\s=>\/]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*\/?>/y;
  const attr = /\s+([^\s=>\/]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?/g;
  while (at < html.length) {
    if (html.startsWith("<!--", at)) {
      const end = html.indexOf("-->", at + 4);
      open.appendChild(new Comment(html.slice(at + 4, end)));
      at = end + 3;
    } else if (/^<!doctype/i.test(html.slice(at, at + 9))) {
      const end = html.indexOf(">", at);
      open.appendChild(new Doctype(html.slice(at, end + 1)));
      at = end + 1;
    } else if (html.startsWith("</", at)) {
      const end = html.indexOf(">", at);
      const name = html.slice(at + 2, end).trim().toLowerCase();
      let e = open;
      while (e !== root && e.tagName !== name) e = e.parentNode;
      if (e === root) throw new Error("</" + name + "> closes nothing");
      open = e.parentNode;
      at = end + 1;
    } else if (html[at] === "<" && (tag.lastIndex = at, tag.test(html))) {
      tag.lastIndex = at;
      const m = tag.exec(html);
      const e = new Element(m[1].toLowerCase());
      for (let a; (a = attr.exec(m[2])) !== null;) {
        let v = a[2] === undefined ? "" : a[2];
        if (v[0] === '"' || v[0] === "'") v = v.slice(1, -1);
        e.attrs.push([a[1].toLowerCase(), decode(v)]);
      }
      open.appendChild(e);
      at = tag.lastIndex;
      if (RAW.has(e.tagName)) {
        const end = html.toLowerCase().indexOf("</" + e.tagName, at);
        if (end > at) e.appendChild(new Text(html.slice(at, end)));
        at = html.indexOf(">", end) + 1;
      } else if (!VOID.has(e.tagName)) {
        open = e;
      }
    } else {
      const next = html.indexOf("<", at + 1);
      const end = next < 0 ? html.length : next;
      open.appendChild(new Text(decode(html.slice(at, end))));
      at = end;
    }
  }
  return root;
}

function escapeText(t) { return t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;"); }

function serialize(node) {
  if (node.nodeType === 3)
    return node.parentNode && RAW.has(node.parentNode.tagName) ? node.data : escapeText(node.data);
  if (node.nodeType === 8) return "<!--" + node.data + "-->";
  if (node.nodeType === 10) return node.text;
  if (node.tagName === "noscript") return "";
  let out = "<" + node.tagName;
  for (const [name, value] of node.attrs) out += " " + name + '="' + value.replace(/&/g, "&amp;").replace(/"/g, "&quot;") + '"';
  out += ">";
  if (VOID.has(node.tagName)) return out;
  return out + node.childNodes.map(serialize).join("") + "</" + node.tagName + ">";
}

function run(script, html) {
  const root = parse(html);
  const document = {
    createElement: (name) => new Element(name),
    createTextNode: (text) => new Text(String(text)),
    getElementById: (id) => root.querySelectorAll("#" + id)[0] || null,
    querySelector: (selector) => root.querySelector(selector),
    querySelectorAll: (selector) => root.querySelectorAll(selector),
  };
  vm.runInNewContext(script, { document });
  return root;
}

const args = process.argv.slice(2);
const errors = args[0] === "--errors";
if (errors) args.shift();
const script = fs.readFileSync(args[0], "utf8");
const out = [];
for (const page of args.slice(1)) {
  const root = run(script, fs.readFileSync(page, "utf8"));
  if (errors) {
    out.push(root.querySelectorAll(".error-text").map((e) => Buffer.from(e.textContent, "utf8").toString("hex")).join("\n"));
  } else {
    out.push(root.childNodes.map(serialize).join(""));
  }
}
process.stdout.write(out.join("\n\f\n"));
