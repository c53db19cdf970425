variable "region" {
  default = "eu-west-1"
}

output "bucket" {
  value = aws_s3_bucket.logs.arn
}

provider "aws" {
  region = var.region
}
