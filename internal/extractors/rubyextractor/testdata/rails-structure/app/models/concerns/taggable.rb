module Taggable
  extend ActiveSupport::Concern

  included do
    has_many :taggings, as: :taggable
  end

  def tag_names
    taggings.map { |t| t.tag.name }
  end
end
