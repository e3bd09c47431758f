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
