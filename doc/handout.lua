-- SPDX-FileCopyrightText: 2026 The tarvo authors
-- SPDX-License-Identifier: MIT
--
-- For doc/handout.sh: a link to one of the lesson's Markdown documents
-- leads to its page of the handout, NAME.html for NAME.md.
function Link(link)
  link.target = link.target:gsub('^([%w.-]+)%.md(#?)', '%1.html%2')
  return link
end

-- Code is printed as it is typed, in one colour: a block that names its
-- language (the key's git command) is left unhighlighted, for pandoc's
-- highlighting brings styles made for a screen (text that cannot be
-- selected), which the PDF's maker warns of.  A text diagram keeps its
-- class, by which handout.css leaves it off the page.
function CodeBlock(block)
  if not block.classes:includes('text') then
    block.classes = {}
  end
  return block
end

-- Inline code wraps at its blanks alone, never inside a word (a line may
-- break after the "." of tarvo.pt.1 or the "-" of build-handout/), and
-- keeps each blank (handout.css: white-space pre-wrap).
function Code(code)
  local html = {}
  for blanks, word in code.text:gmatch('( *)([^ ]+)') do
    word = word:gsub('&', '&amp;'):gsub('<', '&lt;'):gsub('>', '&gt;')
    table.insert(html, blanks .. '<span class="word">' .. word .. '</span>')
  end
  local tail = code.text:match('( *)$')
  return pandoc.RawInline('html', '<code>' .. table.concat(html) .. tail .. '</code>')
end

-- On paper: no link to the document in the other language (a paragraph
-- that is that link alone, to NAME.md or NAME.LANG.md of this document's
-- NAME), and a label that stands alone (a paragraph that is one strong
-- text, such as the questions' label) kept on one page with the block it
-- introduces (handout.css, .keep).
function Pandoc(doc)
  local name = pandoc.utils.stringify(doc.meta.document or '')
  local blocks = {}
  local i = 1
  while i <= #doc.blocks do
    local block = doc.blocks[i]
    local content = block.t == 'Para' and block.content or {}
    local only = #content == 1 and content[1] or nil
    if only and only.t == 'Link' and name ~= ''
        and only.target:gsub('%.html$', ''):gsub('%.[%a-]+$', '') == name then
      -- (the language link: left out)
    elseif only and only.t == 'Strong' and doc.blocks[i + 1] then
      table.insert(blocks, pandoc.Div({block, doc.blocks[i + 1]}, pandoc.Attr('', {'keep'})))
      i = i + 1
    else
      table.insert(blocks, block)
    end
    i = i + 1
  end
  doc.blocks = blocks
  return doc
end
