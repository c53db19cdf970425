class Post < ApplicationRecord
  belongs_to :author, class_name: "Person"
  has_many :taggings
  has_many :tags, through: :taggings
  has_many :comments, as: :commentable
end
