require "minitest/autorun"
require_relative "../lib/textkit"

class SluggerTest < Minitest::Test
  def test_slugify
    assert_equal "hello-world", Textkit::Slugger.slugify("Hello, World!")
  end

  def test_parse_words
    assert_equal %w[a b], Textkit.parse("<p>a</p> b")
  end
end
