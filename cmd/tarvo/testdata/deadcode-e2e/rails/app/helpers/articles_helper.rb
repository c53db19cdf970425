module ArticlesHelper
  def article_title(article)
    article.title.upcase
  end
end
