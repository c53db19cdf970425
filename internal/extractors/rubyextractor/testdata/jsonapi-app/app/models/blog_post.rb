class BlogPost < ApplicationRecord
  belongs_to :author
  has_many :comments
  has_many :reviews, class_name: 'Comment'
end
