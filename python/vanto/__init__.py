"""Planar structure of 3D point clouds.

The work is done by five native extension modules, imported on their own:

- ``vanto.tamsel``: planar region growing in parallel chunks
- ``vanto.pellor``: sequential RANSAC plane extraction
- ``vanto.brennic``: merging of touching coplanar regions of a label field
- ``vanto.features``: voxel hash index, radius queries and per-point eigen features
- ``vanto.subsampling``: minimum-distance subsampling
"""
