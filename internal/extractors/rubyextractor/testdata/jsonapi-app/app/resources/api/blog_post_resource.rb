module Api
  class BlogPostResource < JSONAPI::Resource
    attributes :title, :body
    has_many :comments
    has_many :reviews
    has_one :author
  end
end
