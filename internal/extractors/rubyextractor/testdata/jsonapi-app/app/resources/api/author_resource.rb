module Api
  class AuthorResource < JSONAPI::Resource
    immutable
    attributes :name
    has_many :blog_posts
  end
end
