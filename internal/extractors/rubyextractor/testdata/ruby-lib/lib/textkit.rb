require "set"
require "json"
require "nokogiri"
require_relative "textkit/version"
require_relative "textkit/slugger"
require_relative "textkit/html_parser"

module Textkit
  class Error < StandardError; end

  def self.parse(html)
    HTMLParser.new(html).words
  end
end
