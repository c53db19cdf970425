package io.acme.blog.graphql;

import com.netflix.graphql.dgs.DgsComponent;
import com.netflix.graphql.dgs.DgsQuery;

@DgsComponent
public class ArticleDatafetcher {
  @DgsQuery
  public String article(String slug) {
    return slug;
  }
}
